// SPDX-License-Identifier: MIT
// What a raster file holds, read once through one descriptor: the header's
// fields as stored, the size, the colour map, where the pixel data end and
// where the pad byte of 32-bit pixels sits, the indices beyond the map, and
// each way the file departs from the format (a code and its words).
//
// `info` prints the facts, `check` the findings, and `decode` takes its
// checks before the load and its failure words from here. The descriptor
// stays open while the reading lives: the probe reads through it, and
// the module opens the same file by moduleName(), which names the file read
// itself where the system allows (Linux); unchanged() tells after the load
// that the file did not change meanwhile, and elsewhere that the name still
// led to it.
#ifndef RASFLT_TOOL_READING_READING_H
#define RASFLT_TOOL_READING_READING_H

#include <stdint.h>

#include <string>
#include <vector>

#include "rasflt/rasflt.h"
#include "raster/colour_map.h"
#include "raster/header.h"
#include "tool/files/spooled_input.h"
#include "tool/platform/file_ops.h"

namespace rastool {

// The ways a file departs from the format, in the order check lists them.
enum class FindingCode {
  kEmpty,               // no bytes at all
  kNotRaster,           // no magic number
  kTooShort,            // less than a header
  kFieldAbove16Bits,    // a 16-bit field with high bytes set (one per field)
  kUnknownType,         // ras_type not one of the standard types
  kUnknownMapType,      // ras_maptype not 0, 1 or 2
  kMapLengthNotThrees,  // an equal-RGB map whose length is no multiple of 3
  kOneBitMapShort,      // a 1-bit image whose map holds fewer than two colours
  kMapOver768,          // an equal-RGB map of more than 256 colours
  kMapBytesNotColours,  // map bytes with a map type that is not read as colours
  kEndsInMap,           // the file ends inside the colour map
  kUnsupportedDepth,    // a depth without a row layout
  kNoPixels,            // width or height 0
  kTooLargeToCheck,     // a byte-run image beyond what one block can hold
  kRunsEndEarly,        // the stream decodes to less than the image
  kRunsPastImage,       // the stream decodes to more than the image
  kRunLengthNotStored,  // ras_length is not the stream's bytes
  kRowsUnpadded,        // rows without their fill bytes
  kUnpaddedOrCut,       // unpadded rows although ras_length counts padded ones
  kEndsInPixels,        // a plain file cut inside its rows
  kTrailingBytes,       // bytes behind the rows
  kLengthNotStored,     // ras_length is not the rows' bytes
  kPadLast,             // 32-bit pixels written with the pad byte last
  kPadVaries,           // 32-bit pad bytes that differ: alpha, as some writers store it
  kIndexBeyondMap,      // pixel indices with no colour in the map
};

struct Finding {
  FindingCode code;
  std::string words;
};

// Where the pad byte of a 32-bit image's pixels sits, as the pixels tell.
enum class PadReading { kNotApplicable, kFirst, kLast };

// Everything read of one file. Only `opened` and the reasons are set when
// the file could not be had.
struct RasterFacts {
  bool opened = false;
  std::string why;           // words when it could not be opened or read
  int error = 0;             // the system's error number behind `why`, or 0
  int64_t size = 0;          // bytes in the file
  uint32_t headerBytes = 0;  // header bytes present, 0 to 32
  bool magic = false;
  rasflt::StoredHeader stored;  // every field whole (when the header is whole)
  rasflt::RasterHeader header;  // the fields as the module reads them
  // Map type 1: the colours of the map, when it is in the file.
  std::vector<rasflt::MapColour> map;

  // The pixel data, when the image has rows to look at (`laidOut`): a depth
  // with a row layout, width and height above 0, the map within the file.
  bool laidOut = false;
  uint64_t dataStart = 0;  // 32 + ras_maplength
  uint64_t dataBytes = 0;  // the file's bytes from there on
  uint64_t rowBytes = 0;
  uint64_t rowStride = 0;  // as the loader reads the rows (storedRowStride)
  // As the rows lie in the file: the loader's reading, but for a plain file
  // cut short whose ras_length counts rows without fill bytes (height x
  // rowBytes), which the loader reads as padded rows.
  uint64_t fileStride = 0;
  uint64_t imageBytes = 0;  // height x rowBytes made even: the image as laid out
  // The bytes of the image, rows fileStride apart, that the file holds
  // (imageBytes for a whole file); for a byte-encoded file what the stream
  // decodes to, at most imageBytes + 1.
  uint64_t present = 0;
  bool complete = true;   // every row is in the file
  bool tooLarge = false;  // byte-run data too large to decode to look at
  PadReading pad = PadReading::kNotApplicable;
  // 32 bits: the pad bytes, where `pad` reads them, are not all the same (so
  // not all zero either), as where a writer stored alpha in them.
  bool padVaries = false;
  uint64_t indicesBeyond = 0;  // pixels whose index has no colour in the map
  uint32_t firstBeyond = 0;    // the first such index and its row
  uint64_t firstBeyondRow = 0;

  std::vector<Finding> findings;

  // The words of the first finding of `code`, or an empty string.
  std::string wordsOf(FindingCode code) const;
  bool has(FindingCode code) const { return !wordsOf(code).empty(); }
};

// How far a reading looks: the header and map only; the pixel data as
// far as the pad byte of 32-bit pixels needs (all of them where the pad
// bytes are all the same; a byte-run stream of another depth is not
// decoded, and `present` not known); or everything, every index against the
// map included.
enum class Look { kHeader, kPadByte, kEverything };

// One input file, opened once and read.
class RasterReading {
 public:
  RasterReading() = default;
  RasterReading(const RasterReading&) = delete;
  RasterReading& operator=(const RasterReading&) = delete;
  ~RasterReading();

  // Opens `name` ("-" for standard input; a pipe or another file that is
  // not regular is spooled first) and reads what facts() tells, as far as
  // `look` says (indicesBeyond stays 0 short of kEverything, and laidOut
  // false with kHeader). A spool holds no more than a raster file of at
  // most `maxPixels` pixels can take. False when it cannot be opened or
  // read, or changed while it was read (unchanged()), with the reason in
  // facts().why.
  bool read(const std::string& name, Look look = Look::kEverything,
            uint64_t maxPixels = uint64_t{1} << 28);

  const RasterFacts& facts() const { return facts_; }

  // The host kernel handle of the open file, for fltInfo.
  int32_t handle() const { return fd_; }
  // The path opened: the name, or the spool of an input that is not a
  // regular file.
  const std::string& inputPath() const { return path_; }
  // The name under which the module opens the file.
  const std::string& moduleName() const { return moduleName_; }
  // Whether the file is still as it was when it was opened, before any of
  // it was read: the same file, of the same size, changed last at the same
  // time; and where the module opens it by a name that does not pin it, the
  // file of that name. After the module has read the file by moduleName(),
  // this tells that everything read of it (here and by the module) came
  // from one unchanging file. False with words in *why: "changed while it
  // was read", "changed while it was read (another file took its name)".
  bool unchanged(std::string* why) const;

  // Words for a probe (info == null) or a load that failed with `status`;
  // `transferError` is the system's error number of a read or a seek that
  // failed under the load (refhost::kTransferFailed).
  std::string failureWords(int32_t status, const FltFormatInfo* info, int transferError = 0) const;

 private:
  bool openFile(const std::string& name, uint64_t maxPixels);
  void readFacts(Look look);

  RasterFacts facts_;
  SpooledInput spool_;
  int fd_ = -1;
  std::string path_;
  std::string moduleName_;
  // The open file as it was opened (settledIdentity).
  FileIdentity identity_;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_READING_READING_H
