// SPDX-License-Identifier: MIT
#include "raster/header.h"

#include "raster/big_endian.h"

namespace rasflt {
namespace {

// Turns the 32 header bytes into integers and back, field by field at the named offsets. The magic
// number is checked apart from the fields, so a caller that needs the check calls hasMagic itself.
// All fields but the length lose their high 16 bits on reading yet are written whole: a width of
// 65537 written out would read back as 1.
uint32_t readLow16(const unsigned char* bytes, uint32_t field) {
  return readBig32(bytes + field) & 0xFFFF;
}

}  // namespace

bool hasMagic(const unsigned char* bytes) {
  for (uint32_t i = 0; i < sizeof kMagic; ++i)
    if (bytes[kFieldMagic + i] != kMagic[i]) return false;
  return true;
}

StoredHeader readStoredHeader(const unsigned char* bytes) {
  StoredHeader stored;
  for (uint32_t i = 0; i < kHeaderFields; ++i) stored.field[i] = readBig32(bytes + 4 * i);
  return stored;
}

RasterHeader readHeader(const unsigned char* bytes) {
  RasterHeader header;
  header.width = readLow16(bytes, kFieldWidth);
  header.height = readLow16(bytes, kFieldHeight);
  header.depth = readLow16(bytes, kFieldDepth);
  header.length = readBig32(bytes + kFieldLength);
  header.type = readLow16(bytes, kFieldType);
  header.mapType = readLow16(bytes, kFieldMapType);
  header.mapLength = readLow16(bytes, kFieldMapLength);
  return header;
}

void writeHeader(const RasterHeader& header, unsigned char* out) {
  for (uint32_t i = 0; i < sizeof kMagic; ++i) out[kFieldMagic + i] = kMagic[i];
  writeBig32(out + kFieldWidth, header.width);
  writeBig32(out + kFieldHeight, header.height);
  writeBig32(out + kFieldDepth, header.depth);
  writeBig32(out + kFieldLength, header.length);
  writeBig32(out + kFieldType, header.type);
  writeBig32(out + kFieldMapType, header.mapType);
  writeBig32(out + kFieldMapLength, header.mapLength);
}

const char* compressionNameFor(uint32_t rasType) {
  switch (rasType) {
    case kTypeByteEncoded: return "Run Length";
    case kTypeFormatTiff: return "Embedded TIFF";
    case kTypeFormatIff: return "Embedded IFF";
    // Covers the standard and RGB types as well as any unknown value, so the result is never null.
    default: return "None";
  }
}

}  // namespace rasflt
