// SPDX-License-Identifier: MIT
// Big-endian 32-bit words, assembled and split byte by byte: the raster
// header's fields, and any other format that stores its numbers this way.
//
// Nothing in raster/ allocates, calls the host kernel or the platform.
#ifndef RASFLT_RASTER_BIG_ENDIAN_H
#define RASFLT_RASTER_BIG_ENDIAN_H

#include <stdint.h>

namespace rasflt {

// The word stored in p[0 .. 4), most significant byte first.
inline uint32_t readBig32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// Stores v in p[0 .. 4), most significant byte first.
inline void writeBig32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace rasflt

#endif  // RASFLT_RASTER_BIG_ENDIAN_H
