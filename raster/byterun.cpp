// SPDX-License-Identifier: MIT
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
using byterun_words::kEncodeFarBytes;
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
// byte overwrites.
unsigned char* putSinglesOneByOne(unsigned char* out, const unsigned char* src, uint32_t n) {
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
// src[n)).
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

// The stops of the block at s, bit i set where s[i] starts three equal bytes
// or a pair of 0x80; the 0x80 bytes in *escapes. Reads s[0 .. kBlockBytes + 2).
inline Mask stopMask(const unsigned char* s, Mask* escapes) {
  *escapes = equalMask(s, kRunEscape);
  const Mask pairs = pairMask(s);
  const Mask nextPairs =
      (pairs >> 1) | (static_cast<Mask>(s[kBlockBytes] == s[kBlockBytes + 1]) << (kBlockBytes - 1));
  return pairs & (nextPairs | *escapes);
}

// True when fewer than five bits of m are set.
inline bool fewerThanFive(Mask m) {
  for (int k = 0; k < 4; ++k) m &= m - 1;
  return m == 0;
}

// Writes the bytes src[0 .. n) alone, n <= kBlockBytes, each 0x80 as 80 00,
// given `escapes`, the mask of the 0x80 bytes among them. Copies a whole
// block for the bytes up to the first escape and another behind each, so
// that an escape costs the same few stores wherever it stands and no loop
// depends on where (for a handful of escapes; with more, bytes one by one
// take less). Up to kBlockBytes bytes behind the result may be stored, and
// read behind src[n).
inline unsigned char* putSinglesByBlocks(unsigned char* out, const unsigned char* src, uint32_t n,
                                         Mask escapes) {
  copyBlock(out, src);
  uint32_t added = 0;  // the 00 bytes written so far
  while (escapes != 0) {
    const uint32_t k = lowestBit(escapes);
    escapes &= escapes - 1;
    out[k + added + 1] = 0;
    ++added;
    copyBlock(out + k + added + 1, src + k + 1);
  }
  return out + n + added;
}

// Writes the bytes src[0 .. n) alone, n <= kBlockBytes, each 0x80 as 80 00,
// given `escapes`, the mask of the 0x80 bytes among them; reads nothing
// behind src[n). Without 0x80 among the last 16 of at least 16 bytes, it
// stores nothing behind the result: each 16-byte copy of a segment that ends
// in an escape ends before the last 16 output bytes, and the last segment
// (at least 16 bytes) ends with a copy of its last 16. Otherwise it copies
// all but the last 16 bytes by chunks and writes those one by one, as at
// least 16 output bytes that cover what the chunks stored behind their end;
// then one byte behind the result may be stored, which the caller's next
// output overwrites.
unsigned char* putSingles(unsigned char* out, const unsigned char* src, uint32_t n, Mask escapes) {
  if (n >= 16 && (escapes >> (n - 16)) == 0) {
    uint32_t at = 0;
    while (escapes != 0) {
      const uint32_t k = lowestBit(escapes);
      escapes &= escapes - 1;
      copyChunks(out, src + at, k + 1 - at);
      out += k + 1 - at;
      *out++ = 0;
      at = k + 1;
    }
    const uint32_t last = n - at;
    copyChunks(out, src + at, last - 16);
    memcpy(out + last - 16, src + n - 16, 16);
    return out + last;
  }
  const uint32_t head = n > 16 ? n - 16 : 0;
  out = putSinglesByChunks(out, src, head, escapes & bitsBelow(head));
  return putSinglesOneByOne(out, src + head, n - head);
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
// before the first stop, or the whole block without one, are written at
// once, 0x80 as 80 00, the plain ones copied 16 bytes or a block at a time.
// The masks read two bytes past the block, and a block is taken only while
// those are within the input, so that a pair copied as plain bytes never
// ends it. A block never splits a run of three or more, whose first byte is
// a stop; a pair it splits is finished by the next block or written alone.
// No byte before a stop equals the stop's byte (else the stop would be one
// earlier), so the plain bytes never take part of its run.
//
// Far from the end of the input the copies may store up to a block behind
// what they wrote: the rest of the input, at least 256 blocks, becomes at
// least a block of output (no item stands for more than 256 bytes), written
// from there on, over whatever was stored. Near the end putSingles stores at
// most one byte behind, which the next step overwrites: more input follows
// every block, and the stop's item the bytes before it.
uint32_t encodeByteRuns(const unsigned char* in, uint32_t length, unsigned char* out) {
  unsigned char* const start = out;
  uint32_t i = 0;  // the first byte of a run, or the second of a pair
  while (i < length) {
    bool atStop = false;
    while (length - i >= kEncodeFarBytes && !atStop) {
      Mask escapes;
      const Mask stops = stopMask(in + i, &escapes);
      atStop = stops != 0;
      const uint32_t end = atStop ? lowestBit(stops) : kBlockBytes;
      if (atStop) escapes &= bitsBelow(end);
      out = fewerThanFive(escapes) ? putSinglesByBlocks(out, in + i, end, escapes)
                                   : putSinglesOneByOne(out, in + i, end);
      i += end;
    }
    while (length - i >= kBlockBytes + 2 && !atStop) {
      Mask escapes;
      const Mask stops = stopMask(in + i, &escapes);
      atStop = stops != 0;
      const uint32_t end = atStop ? lowestBit(stops) : kBlockBytes;
      if (atStop) escapes &= bitsBelow(end);
      out = putSingles(out, in + i, end, escapes);
      i += end;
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
