// SPDX-License-Identifier: MIT
// Input the module can open by name: "-" or an input that is not a regular
// file (a FIFO, a device, a process substitution) is read once into a
// private temporary file, since the module opens its files by name.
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

class SpooledInput {
 public:
  // Readies `name` for reading by name, spooling at most spoolLimit()
  // bytes. False with words in *why: the system's reason, "is a
  // directory", "cannot be read: ..." or "cannot spool the input: ...".
  bool open(const std::string& name, std::string* why, uint64_t maxPixels = uint64_t{1} << 28);
  // The path to read: `name` itself for a regular file, else the spool.
  const std::string& path() const { return spool_.made() ? spool_.path() : name_; }
  // The name for messages ("standard input" for "-").
  std::string displayName() const { return name_ == "-" ? "standard input" : name_; }
  // Whether the input went on beyond what was spooled.
  bool cut() const { return cut_; }

 private:
  std::string name_;
  TemporaryFile spool_;
  bool cut_ = false;
};

// What inputProblem found `name` to be.
enum class InputKind { kReadable, kFolder, kUnreadable };

// Words for why `name` cannot be read, or an empty string: the system's
// reason, or "is a directory". With `kind`, also which of the three it is.
std::string inputProblem(const std::string& name, InputKind* kind = nullptr);

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_SPOOLED_INPUT_H
