// Reading raster files through the module: the probe, the row callback and
// the words for what went wrong.
#ifndef RASFLT_REFHOST_LOAD_H
#define RASFLT_REFHOST_LOAD_H

#include <stdint.h>

#include <string>

#include "refhost/bitmap.h"
#include "refhost/module.h"

namespace refhost {

// What the host reads of a file for itself, to say what is wrong with it.
struct FileFacts {
  bool opened = false;
  int64_t size = 0;        // bytes in the file
  int headerBytes = 0;     // header bytes present, 0 to 32
  uint32_t type = 0;       // low 16 bits of ras_type
  uint32_t mapType = 0;    // low 16 bits of ras_maptype
  uint32_t mapLength = 0;  // low 16 bits of ras_maplength
};

// Reads the size and the 32-byte header of `path` with the C library.
// `opened` stays false when the file cannot be opened.
FileFacts readFileFacts(const char* path);

// Probes `path` with fltInfo through the host kernel. Returns the module's
// status, or FLT_ERR_OPEN when hostOpen refuses the file; fills *info on
// success.
int32_t probeFile(const Module& module, const char* path, FltFormatInfo* info);

// What a loading host learns before the first row: the image as the loader
// set it up in the bitmap.
struct ImageLayout {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t colorOrder = FLT_ORDER_BGR;
  int32_t colorCount = 0;          // palette entries the loader set (0: none)
  const Bitmap* bitmap = nullptr;  // holds the palette
};

// Colour of palette index i for a 1-, 4- or 8-bit image. With a palette,
// entries beyond the ones the loader set are black, as the loader leaves
// them. Without one (a 4-bit file with no colour map), the index is read as a
// grey level scaled to 0..255.
Rgb paletteColour(const ImageLayout& layout, uint32_t index);

// Colours of the `width` pixels of a row in the file's layout.
void rowColours(const ImageLayout& layout, const unsigned char* row, Rgb* out);

// Receives a load's rows as they arrive. begin() comes once, before the
// first row, or after the load when there are no rows; row() once per row,
// top row first, with the row in the file's layout (valid during the call).
// Returning false stops the load.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual bool begin(const ImageLayout& layout) = 0;
  virtual bool row(int32_t index, const unsigned char* data) = 0;
};

// The row callback's result when the sink stopped the load; fltLoad hands
// it back unchanged.
constexpr int32_t kStoppedByHost = -1001;
constexpr int32_t kTooLarge = -1000;

// Loads `path`, probed into *info, through fltLoad, handing every row to
// *sink. readBufferSize is the loader's read block. Returns the module's
// status (kStoppedByHost when the sink said stop, kTooLarge when the host
// cannot set up a bitmap for the image, FLT_ERR_BPP for a depth the loader
// does not take for a bitmap).
int32_t loadFile(const Module& module, const char* path, const FltFormatInfo& info, RowSink* sink,
                 int32_t readBufferSize = 65536);

// Bytes of pixel data the file needs so that every row is there: height x
// rowBytes for a plain file (the loader accepts unpadded rows); for a
// byte-encoded one, checks the stream itself. Returns an empty string when
// the data are complete, else words such as "file ends inside the pixel data
// (row 3 of 8)".
std::string checkPixelData(const char* path, const FileFacts& facts, const FltFormatInfo& info);

// Words for a failed probe or load, from the module's status and the facts
// the host read: "not a Sun raster file", "unsupported depth 16", "file ends
// inside the colour map", ...
std::string describeFailure(int32_t status, const FileFacts& facts, const FltFormatInfo* info);

}  // namespace refhost

#endif  // RASFLT_REFHOST_LOAD_H
