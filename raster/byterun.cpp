#include "raster/byterun.h"

namespace rasflt {
namespace {

// Writes one byte alone: itself, or 80 00 for the escape byte.
unsigned char* putSingle(unsigned char* out, unsigned char v) {
  *out++ = v;
  if (v == kRunEscape) *out++ = 0;
  return out;
}

// Writes k >= 2 copies of v as run items of at most 256, a lone remainder
// written alone.
unsigned char* putRun(unsigned char* out, unsigned char v, uint32_t k) {
  while (k > 256) {
    *out++ = kRunEscape;
    *out++ = 0xFF;
    *out++ = v;
    k -= 256;
  }
  if (k >= 2) {
    *out++ = kRunEscape;
    *out++ = static_cast<unsigned char>(k - 1);
    *out++ = v;
  } else if (k == 1) {
    out = putSingle(out, v);
  }
  return out;
}

}  // namespace

uint32_t encodeByteRuns(const unsigned char* in, uint32_t length, unsigned char* out) {
  unsigned char* const start = out;
  if (length == 0) return 0;
  if (length == 1) return static_cast<uint32_t>(putSingle(out, in[0]) - start);

  unsigned char prev = in[0];
  uint32_t repeat = 0;
  for (uint32_t i = 1; i < length; ++i) {
    const unsigned char cur = in[i];
    const bool last = i == length - 1;
    if (cur == prev) {
      ++repeat;
      if (last) out = putRun(out, prev, repeat + 1);
    } else {
      if (repeat >= 2) {
        out = putRun(out, prev, repeat + 1);
      } else if (repeat == 1) {
        if (prev == kRunEscape) {
          out = putRun(out, prev, 2);
        } else {
          *out++ = prev;
          *out++ = prev;
        }
      } else {
        out = putSingle(out, prev);
      }
      repeat = 0;
      if (last) out = putSingle(out, cur);
    }
    prev = cur;
  }
  return static_cast<uint32_t>(out - start);
}

}  // namespace rasflt
