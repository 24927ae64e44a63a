// The Sun raster file layout: header fields, row sizes, image sizes.
//
//   offset  bytes  field          used here
//   0       4      ras_magic      59 A6 6A 95
//   4       4      ras_width      low 16 bits (bytes 6, 7)
//   8       4      ras_height     low 16 bits (bytes 10, 11)
//   12      4      ras_depth      low 16 bits (bytes 14, 15)
//   16      4      ras_length     bytes of pixel data as stored; never read
//   20      4      ras_type       low 16 bits (bytes 22, 23)
//   24      4      ras_maptype    low 16 bits (bytes 26, 27)
//   28      4      ras_maplength  low 16 bits (bytes 30, 31)
//
// Every field is big-endian. Of all but the magic number and the length only
// the low 16 bits count, so width, height, depth, type, map type and map
// length all range over 0 to 65535. A colour map of ras_maplength bytes
// follows the header; the rows follow the map, top row first, each rounded
// up to an even number of bytes.
//
// Nothing in this file allocates or calls the host kernel.
#ifndef RASFLT_RASTER_HEADER_H
#define RASFLT_RASTER_HEADER_H

#include <stdint.h>

namespace rasflt {

constexpr uint32_t kHeaderSize = 32;
constexpr unsigned char kMagic[4] = {0x59, 0xA6, 0x6A, 0x95};

// Image types (ras_type).
constexpr uint32_t kTypeOld = 0;
constexpr uint32_t kTypeStandard = 1;
constexpr uint32_t kTypeByteEncoded = 2;
constexpr uint32_t kTypeFormatRgb = 3;
constexpr uint32_t kTypeFormatTiff = 4;
constexpr uint32_t kTypeFormatIff = 5;

// Colour-map types (ras_maptype).
constexpr uint32_t kMapNone = 0;
constexpr uint32_t kMapEqualRgb = 1;
constexpr uint32_t kMapRaw = 2;

// The low 16 bits of a big-endian field whose last two bytes are at p.
inline uint32_t readLow16(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

// Stores v big-endian in the four bytes at p.
inline void writeBig32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// True for the depths that have a row layout: 1, 4, 8, 24 and 32.
inline bool hasRowLayout(int32_t bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 ||
         bitsPerPixel == 32;
}

// Bytes the pixels of one row take, without a fill byte; 0 for a depth with
// no row layout (check hasRowLayout first) or a width below 1. Computed in
// 64 bits: widths come from host records and may be any 32-bit value.
inline uint64_t rowBytesFor(int32_t bitsPerPixel, int32_t width) {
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

// rowBytes made even: the bytes one row occupies in a standard file.
inline uint64_t evenRowStride(uint64_t rowBytes) { return (rowBytes + 1) / 2 * 2; }

// The in-memory size that fltInfo reports: each row rounded up to whole
// 32-bit words, times the height, kept modulo 2^32 as the host expects.
inline uint32_t imageSizeFor(uint32_t bitsPerPixel, uint32_t width, uint32_t height) {
  return (bitsPerPixel * width + 31) / 32 * 4 * height;
}

// What the saver stores in ras_length: the bytes of pixel data that follow
// the header and the colour map as stored (rows with their fill bytes, or
// the encoded stream). The field holds 32 bits; a larger count is stored as
// 0xFFFFFFFF, so that readers which bound their reads by it read to the end.
inline uint32_t rasLengthFor(uint64_t storedBytes) {
  return storedBytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(storedBytes);
}

// The compression name that fltInfo reports for an image type.
inline const char* compressionNameFor(uint32_t rasType) {
  switch (rasType) {
    case kTypeByteEncoded: return "Run Length";
    case kTypeFormatTiff: return "Embedded TIFF";
    case kTypeFormatIff: return "Embedded IFF";
    default: return "None";
  }
}

}  // namespace rasflt

#endif  // RASFLT_RASTER_HEADER_H
