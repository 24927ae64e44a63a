#include "raster/header.h"

namespace rasflt {
namespace {

uint32_t readBig32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

void writeBig32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

uint32_t readLow16(const unsigned char* bytes, uint32_t field) {
  return readBig32(bytes + field) & 0xFFFF;
}

}  // namespace

bool hasMagic(const unsigned char* bytes) {
  for (uint32_t i = 0; i < sizeof kMagic; ++i)
    if (bytes[kFieldMagic + i] != kMagic[i]) return false;
  return true;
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
    default: return "None";
  }
}

}  // namespace rasflt
