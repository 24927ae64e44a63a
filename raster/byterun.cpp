#include "raster/byterun.h"

#include "raster/byterun_words.h"

namespace rasflt {
namespace {

using byterun_words::countEqual;
using byterun_words::firstFlagged;
using byterun_words::kWordBytes;
using byterun_words::load;
using byterun_words::store;
using byterun_words::Word;
using byterun_words::zeroBytes;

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

// Writes the bytes src[0 .. n) alone, 0x80 as 80 00, and returns the new
// output position. Each byte also stores a 0 behind itself, which the next
// byte or item overwrites: callers have more output to write after these
// bytes, and room for it.
unsigned char* putSinglesThenMore(unsigned char* out, const unsigned char* src, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j) {
    const unsigned char b = src[j];
    out[0] = b;
    out[1] = 0;
    out += 1 + (b == kRunEscape);
  }
  return out;
}

}  // namespace

// The input is taken as a sequence of maximal runs of equal bytes (a run of
// length 1 being a byte unlike both its neighbours). A run is written by what
// the byte-at-a-time rule makes of it: length 1 alone; length 2 as two plain
// bytes unless it is a pair of 0x80 or ends the input, then as a run item;
// length 3 and more as run items.
//
// Most of an image is lone bytes and pairs that are written as they are, so
// the input is taken a word at a time while a word holds neither the start
// of three equal bytes nor a pair of 0x80: such a word is copied, its lone
// 0x80 bytes written 80 00. The word test reads two bytes past the word, and
// it stops while the word's last byte is at least two before the input's
// end, so that a pair copied as plain bytes never ends the input. A word
// copied whole never splits a run of three or more, whose first byte it would
// flag; a pair it splits is finished by the next word or written alone.
uint32_t encodeByteRuns(const unsigned char* in, uint32_t length, unsigned char* out) {
  unsigned char* const start = out;
  const Word escapes = byterun_words::broadcast(kRunEscape);
  uint32_t i = 0;  // the first byte of a run, or the second of a pair
  while (i < length) {
    while (length - i >= kWordBytes + 2) {
      const Word w0 = load(in + i), w1 = load(in + i + 1), w2 = load(in + i + 2);
      const Word pairs = zeroBytes(w0 ^ w1);
      const Word lone = zeroBytes(w0 ^ escapes);
      const Word stops = (pairs & zeroBytes(w1 ^ w2)) | (pairs & lone);
      if (stops != 0) {
        const uint32_t k = firstFlagged(stops);
        out = putSinglesThenMore(out, in + i, k);
        i += k;
        break;
      }
      if (lone == 0) {
        store(out, w0);
        out += kWordBytes;
      } else {
        out = putSinglesThenMore(out, in + i, kWordBytes);
      }
      i += kWordBytes;
    }
    if (i >= length) break;

    // The run that starts at i.
    const unsigned char v = in[i];
    const uint32_t rest = length - i;
    uint32_t run = 1;
    if (rest > 1 && in[i + 1] == v) {
      run = 2;
      if (rest > 2 && in[i + 2] == v) run = 3 + countEqual(in + i + 3, rest - 3, v);
    }
    if (run == 1) {
      out = putSingle(out, v);
    } else if (run == 2 && run < rest && v != kRunEscape) {
      out[0] = v;
      out[1] = v;
      out += 2;
    } else {
      out = putRun(out, v, run);
    }
    i += run;
  }
  return static_cast<uint32_t>(out - start);
}

}  // namespace rasflt
