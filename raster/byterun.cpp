#include "raster/byterun.h"

#include "raster/byterun_words.h"

namespace rasflt {
namespace {

using byterun_words::bitsBelow;
using byterun_words::copyBlock;
using byterun_words::copyChunks;
using byterun_words::countEqual;
using byterun_words::equalMask;
using byterun_words::kBlockBytes;
using byterun_words::lowestBit;
using byterun_words::Mask;
using byterun_words::pairMask;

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

// Writes the bytes src[0 .. n) alone, each 0x80 as 80 00, given `escapes`,
// the mask of the 0x80 bytes among them. Plain bytes are copied 16 at a time,
// so up to 15 bytes behind the result may be stored too (and read behind
// src[n)): callers have at least that much more output to write, and room
// for it.
unsigned char* putSinglesByChunks(unsigned char* out, const unsigned char* src, uint32_t n,
                                  Mask escapes) {
  uint32_t at = 0;
  while (escapes != 0) {
    const uint32_t k = lowestBit(escapes);
    escapes &= escapes - 1;
    copyChunks(out, src + at, k + 1 - at);
    out += k + 1 - at;
    *out++ = 0;
    at = k + 1;
  }
  copyChunks(out, src + at, n - at);
  return out + (n - at);
}

}  // namespace

// The input is taken as a sequence of maximal runs of equal bytes (a run of
// length 1 being a byte unlike both its neighbours). A run is written by what
// the byte-at-a-time rule makes of it: length 1 alone; length 2 as two plain
// bytes unless it is a pair of 0x80 or ends the input, then as a run item;
// length 3 and more as run items.
//
// Most of an image is lone bytes and pairs that are written as they are, so
// the input is taken a block at a time: masks flag the bytes that start three
// equal bytes or a pair of 0x80 (the stops), and the 0x80 bytes. The bytes
// before the first stop are written at once, 0x80 as 80 00, the plain ones
// copied a word at a time. The masks read two bytes past the block, and a
// block is taken only while more than a block and a word are left, so that a
// pair copied as plain bytes never ends the input. A block never splits a run
// of three or more, whose first byte is a stop; a pair it splits is finished
// by the next block or written alone.
//
// The copies may store up to 15 bytes behind their end; that is overwritten
// by what follows, which is at least that long: the last 12 bytes before a
// stop are written one by one (as at least 12 output bytes, the stop's item
// at least three more), and a block without stops leaves its last 12 bytes,
// which are no stops either, to the next step, which writes them and at
// least three more output bytes. Such a block without 0x80 is copied whole.
uint32_t encodeByteRuns(const unsigned char* in, uint32_t length, unsigned char* out) {
  constexpr uint32_t kKept = 12;  // the bytes before a stop written one by one
  unsigned char* const start = out;
  uint32_t i = 0;  // the first byte of a run, or the second of a pair
  while (i < length) {
    while (length - i >= kBlockBytes + 16 + 2) {
      const unsigned char* const s = in + i;
      const Mask escapes = equalMask(s, kRunEscape);
      const Mask pairs = pairMask(s);
      const Mask nextPairs = (pairs >> 1) | (static_cast<Mask>(s[kBlockBytes] == s[kBlockBytes + 1])
                                             << (kBlockBytes - 1));
      const Mask stops = pairs & (nextPairs | escapes);
      const uint32_t end = stops != 0 ? lowestBit(stops) : kBlockBytes;
      const uint32_t byChunks = end > kKept ? end - kKept : 0;
      const Mask copied = escapes & bitsBelow(byChunks);
      if (stops == 0 && copied == 0) {
        copyBlock(out, s);
        out += byChunks;
        i += byChunks;
        continue;
      }
      out = putSinglesByChunks(out, s, byChunks, copied);
      if (stops == 0) {
        i += byChunks;
        continue;
      }
      out = putSinglesThenMore(out, s + byChunks, end - byChunks);
      i += end;
      break;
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
