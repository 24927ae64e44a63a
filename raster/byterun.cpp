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

}  // namespace

// The input is taken as a sequence of maximal runs of equal bytes (a run of
// length 1 being a byte unlike both its neighbours). A run is written by what
// the byte-at-a-time rule makes of it: length 1 alone; length 2 as two plain
// bytes unless it is a pair of 0x80 or ends the input, then as a run item;
// length 3 and more as run items. Spans of plain bytes, that is lone bytes
// other than 0x80, are found and copied a word at a time: a word is plain
// when none of its bytes is 0x80 or equals the byte after it.
uint32_t encodeByteRuns(const unsigned char* in, uint32_t length, unsigned char* out) {
  unsigned char* const start = out;
  const Word escapes = byterun_words::broadcast(kRunEscape);
  uint32_t i = 0;  // always the first byte of a run
  while (i < length) {
    // Plain words: reading in[i .. i + kWordBytes] needs one byte more than
    // the word, and keeps the word's last byte from being the input's last.
    while (length - i > kWordBytes) {
      const Word w = load(in + i);
      const Word marks = zeroBytes(w ^ load(in + i + 1)) | zeroBytes(w ^ escapes);
      if (marks != 0) {
        const uint32_t k = firstFlagged(marks);
        for (uint32_t j = 0; j < k; ++j) out[j] = in[i + j];
        out += k;
        i += k;
        break;
      }
      store(out, w);
      out += kWordBytes;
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
