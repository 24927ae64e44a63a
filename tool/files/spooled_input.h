// SPDX-License-Identifier: MIT
// Input the module can open by name: one that is not a regular file, read
// once into a private temporary file, as far as its header says it goes.
#ifndef RASFLT_TOOL_FILES_SPOOLED_INPUT_H
#define RASFLT_TOOL_FILES_SPOOLED_INPUT_H

#include <stdint.h>

#include <string>

#include "tool/files/temporary_file.h"

namespace rastool {

// The most bytes a spool of a raster file takes: the 32-byte header, the
// colour map and the most pixel data the header's width, height and depth
// can take (twice that for a byte-encoded file, whose items take at most
// two bytes for each byte they give: "80 00" for 0x80), counting no more
// rows than `maxPixels` pixels fill. Nothing beyond is read: no reader
// looks further. Bytes that are not a raster file's header get a fixed
// 4096, enough for telling what they are. `head` is the first `held` bytes.
uint64_t spoolLimit(const unsigned char* head, size_t held, uint64_t maxPixels);

// "-" (standard input), or an input that is not a regular file (a FIFO, a
// device, a process substitution), read once into a private temporary
// file, since the module opens its files by name.
class SpooledInput {
 public:
  // Spools `name`, at most spoolLimit() bytes. False with words in *why:
  // the system's reason, "cannot be read: ..." or "cannot spool the input:
  // ...".
  bool open(const std::string& name, std::string* why, uint64_t maxPixels = uint64_t{1} << 28);
  // The spool, to read by name.
  const std::string& path() const { return spool_.path(); }

 private:
  TemporaryFile spool_;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_SPOOLED_INPUT_H
