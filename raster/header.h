// SPDX-License-Identifier: MIT
// The Sun raster file header: its named fields and the one reader and writer
// of its 32 bytes.
//
//   offset  bytes  field          what counts
//   0       4      ras_magic      59 A6 6A 95
//   4       4      ras_width      low 16 bits (bytes 6, 7)
//   8       4      ras_height     low 16 bits (bytes 10, 11)
//   12      4      ras_depth      low 16 bits (bytes 14, 15)
//   16      4      ras_length     all 32 bits: the pixel-data bytes as stored
//   20      4      ras_type       low 16 bits (bytes 22, 23)
//   24      4      ras_maptype    low 16 bits (bytes 26, 27)
//   28      4      ras_maplength  low 16 bits (bytes 30, 31)
//
// Every field is big-endian. Of all but the magic number and the length only
// the low 16 bits count, so width, height, depth, type, map type and map
// length all range over 0 to 65535. A colour map of ras_maplength bytes
// follows the header (raster/colour_map.h); the rows follow the map, top row
// first (raster/rows.h).
//
// Nothing in raster/ allocates, calls the host kernel or the platform.
#ifndef RASFLT_RASTER_HEADER_H
#define RASFLT_RASTER_HEADER_H

#include <stdint.h>

namespace rasflt {

constexpr uint32_t kHeaderSize = 32;
constexpr unsigned char kMagic[4] = {0x59, 0xA6, 0x6A, 0x95};

// Byte offsets of the header fields, four bytes each.
constexpr uint32_t kFieldMagic = 0;
constexpr uint32_t kFieldWidth = 4;
constexpr uint32_t kFieldHeight = 8;
constexpr uint32_t kFieldDepth = 12;
constexpr uint32_t kFieldLength = 16;
constexpr uint32_t kFieldType = 20;
constexpr uint32_t kFieldMapType = 24;
constexpr uint32_t kFieldMapLength = 28;

// Where the low 16 bits of a field lie: its last two bytes.
constexpr uint32_t lowHalfOf(uint32_t field) { return field + 2; }

// Image types (ras_type).
constexpr uint32_t kTypeStandard = 1;
constexpr uint32_t kTypeByteEncoded = 2;
constexpr uint32_t kTypeFormatRgb = 3;
constexpr uint32_t kTypeFormatTiff = 4;
constexpr uint32_t kTypeFormatIff = 5;

// Colour-map types (ras_maptype).
constexpr uint32_t kMapNone = 0;
constexpr uint32_t kMapEqualRgb = 1;
constexpr uint32_t kMapRaw = 2;

// The header's fields as this module uses them: the low 16 bits of each,
// and ras_length whole.
struct RasterHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t length = 0;
  uint32_t type = 0;
  uint32_t mapType = 0;
  uint32_t mapLength = 0;
};

// The header's eight fields, each whole as stored (all 32 bits), in file
// order: field[i] is the word at offset 4 * i. For a host that reports what
// a file holds, beside what the module reads of it (RasterHeader).
constexpr uint32_t kHeaderFields = kHeaderSize / 4;
struct StoredHeader {
  uint32_t field[kHeaderFields] = {};
  // The field at byte offset `offset` (kFieldWidth, ...).
  uint32_t at(uint32_t offset) const { return field[offset / 4]; }
};

// True when bytes[0 .. 4) is the magic number.
bool hasMagic(const unsigned char* bytes);

// The eight fields of the 32 header bytes at `bytes`, as stored. Cannot fail.
StoredHeader readStoredHeader(const unsigned char* bytes);

// The fields of the 32 header bytes at `bytes`; the magic number is not
// looked at (hasMagic). A caller that reads only part of the header passes
// zeros for the rest, and the fields it did not read come out 0. Cannot fail.
RasterHeader readHeader(const unsigned char* bytes);

// Writes the magic number and every field of `header`, each whole and
// big-endian, into the 32 bytes at `out`. Values above 65535 in the 16-bit
// fields are written as they are: the caller keeps them in range.
void writeHeader(const RasterHeader& header, unsigned char* out);

// The compression name that fltInfo reports for an image type.
const char* compressionNameFor(uint32_t rasType);

// What the saver stores in ras_length: the bytes of pixel data that follow
// the header and the colour map as stored (rows with their fill bytes, or
// the encoded stream). The field holds 32 bits; a larger count is stored as
// 0xFFFFFFFF, so that readers which bound their reads by it read to the end.
inline uint32_t rasLengthFor(uint64_t storedBytes) {
  return storedBytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(storedBytes);
}

}  // namespace rasflt

#endif  // RASFLT_RASTER_HEADER_H
