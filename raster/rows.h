// SPDX-License-Identifier: MIT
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

#include "raster/header.h"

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

// The bytes one row occupies in the pixel data of a file, given the bytes
// the file holds behind its colour map (dataBytes). A byte-encoded stream
// always decodes to rows of rowBytes made even. A plain file may have been
// written without fill bytes: its rows are taken as rowBytes long when its
// data come to exactly height x rowBytes, and as rowBytes made even
// otherwise (whole, longer or cut short).
constexpr uint64_t storedRowStride(uint32_t rasType, uint64_t dataBytes, uint64_t height,
                                   uint64_t rowBytes) {
  // height < 2^32 and rowBytes < 2^35: the product fits 64 bits.
  if (rasType != kTypeByteEncoded && dataBytes == height * rowBytes) return rowBytes;
  return evenRowStride(rowBytes);
}

// Palette index x of a row at 1, 4 or 8 bits per pixel (raster/rows.h's
// layouts: 1 bit most significant first, 4 bits high nibble first).
inline uint32_t pixelIndexAt(const unsigned char* row, int32_t bitsPerPixel, int64_t x) {
  switch (bitsPerPixel) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// The in-memory size that fltInfo reports: each row rounded up to whole
// 32-bit words, times the height, kept modulo 2^32 as the host expects.
constexpr uint32_t imageSizeFor(uint32_t bitsPerPixel, uint32_t width, uint32_t height) {
  return (bitsPerPixel * width + 31) / 32 * 4 * height;
}

}  // namespace rasflt

#endif  // RASFLT_RASTER_ROWS_H
