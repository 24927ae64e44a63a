// The row layouts of a raster file and the sizes that follow from them.
//
//   depth  one row's pixel bytes (rowBytes)
//   1      (width + 7) / 8   packed, most significant bit first
//   4      (width + 1) / 2   two pixels a byte, high nibble first
//   8      width             one palette index a byte
//   24     3 * width         blue, green, red (red, green, blue in type 3)
//   32     4 * width         a pad byte, then the three colour bytes
//
// A row occupies rowBytes made even in the file (rowStride): the fill byte,
// where there is one, follows the row's last pixel byte. No other depth has
// a row layout.
//
// Every size is computed in 64 bits: widths and heights come from host
// records and may be any 32-bit value. Nothing here allocates or calls the
// host kernel or the platform.
#ifndef RASFLT_RASTER_ROWS_H
#define RASFLT_RASTER_ROWS_H

#include <stdint.h>

namespace rasflt {

// True for the depths that have a row layout: 1, 4, 8, 24 and 32.
constexpr bool hasRowLayout(int32_t bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 ||
         bitsPerPixel == 32;
}

// Bytes the pixels of one row take, without a fill byte; 0 for a depth with
// no row layout (check hasRowLayout first) or a width below 1.
constexpr uint64_t rowBytesFor(int32_t bitsPerPixel, int64_t width) {
  if (width <= 0) return 0;
  const uint64_t w = static_cast<uint64_t>(width);
  switch (bitsPerPixel) {
    case 1: return (w + 7) / 8;
    case 4: return (w + 1) / 2;
    case 8: return w;
    case 24: return 3 * w;
    case 32: return 4 * w;
    default: return 0;
  }
}

// rowBytes made even: the bytes one row occupies in the file.
constexpr uint64_t evenRowStride(uint64_t rowBytes) { return (rowBytes + 1) / 2 * 2; }

// The bytes one row at bitsPerPixel and width occupies in the file.
constexpr uint64_t rowStrideFor(int32_t bitsPerPixel, int64_t width) {
  return evenRowStride(rowBytesFor(bitsPerPixel, width));
}

// The in-memory size that fltInfo reports: each row rounded up to whole
// 32-bit words, times the height, kept modulo 2^32 as the host expects.
constexpr uint32_t imageSizeFor(uint32_t bitsPerPixel, uint32_t width, uint32_t height) {
  return (bitsPerPixel * width + 31) / 32 * 4 * height;
}

}  // namespace rasflt

#endif  // RASFLT_RASTER_ROWS_H
