// Word-at-a-time byte tests for the byte-run codec.
//
// A word is a native machine word (64 bits on x86-64, 32 on i686) loaded from
// and stored to unaligned memory through memcpy, which compilers turn into a
// single move. The tests are exact for every byte of the word, so the index
// of the first flagged byte in memory order is right on either byte order.
//
// Nothing in this file allocates or calls the host kernel.
#ifndef RASFLT_RASTER_BYTERUN_WORDS_H
#define RASFLT_RASTER_BYTERUN_WORDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace rasflt {
namespace byterun_words {

using Word = size_t;
constexpr uint32_t kWordBytes = sizeof(Word);
constexpr Word kOnes = ~Word(0) / 0xFF;  // 0x0101...01
constexpr Word kHigh = kOnes * 0x80;     // 0x8080...80
constexpr Word kLow7 = kOnes * 0x7F;     // 0x7F7F...7F

inline Word load(const unsigned char* p) {
  Word w;
  memcpy(&w, p, sizeof w);
  return w;
}

inline void store(unsigned char* p, Word w) { memcpy(p, &w, sizeof w); }

// The byte v in every byte of a word.
inline Word broadcast(unsigned char v) { return kOnes * v; }

// The high bit of each byte of the result is set exactly where x has a zero
// byte; every other bit is clear. (No carry crosses a byte: the low seven bits
// of each byte plus 0x7F stay below 0x100.)
inline Word zeroBytes(Word x) { return ~(((x & kLow7) + kLow7) | x) & kHigh; }

// The memory-order index of the first byte flagged by zeroBytes; mask != 0.
inline uint32_t firstFlagged(Word mask) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<uint32_t>(__builtin_clzll(mask) - (64 - 8 * sizeof(Word))) >> 3;
#else
  return static_cast<uint32_t>(__builtin_ctzll(mask)) >> 3;
#endif
}

// Copies src[0 .. limit) to dst up to the first escape byte 0x80 and returns
// the number of bytes copied: the index of that byte, or limit if there is
// none. Reads and writes nothing at or past index limit.
inline uint32_t copyUntilEscape(unsigned char* dst, const unsigned char* src, uint32_t limit) {
  const Word escapes = broadcast(0x80);
  uint32_t i = 0;
  for (; limit - i >= kWordBytes; i += kWordBytes) {
    const Word w = load(src + i);
    const Word found = zeroBytes(w ^ escapes);
    if (found != 0) {
      const uint32_t k = firstFlagged(found);
      for (uint32_t j = 0; j < k; ++j) dst[i + j] = src[i + j];
      return i + k;
    }
    store(dst + i, w);
  }
  for (; i < limit && src[i] != 0x80; ++i) dst[i] = src[i];
  return i;
}

// The number of bytes from p[0] on, at most limit, that equal v.
inline uint32_t countEqual(const unsigned char* p, uint32_t limit, unsigned char v) {
  const Word pattern = broadcast(v);
  uint32_t i = 0;
  for (; limit - i >= kWordBytes; i += kWordBytes) {
    const Word differ = ~zeroBytes(load(p + i) ^ pattern) & kHigh;
    if (differ != 0) return i + firstFlagged(differ);
  }
  while (i < limit && p[i] == v) ++i;
  return i;
}

// Fills dst[0 .. count) with v.
inline void fill(unsigned char* dst, unsigned char v, uint32_t count) {
  if (count >= kWordBytes) {
    memset(dst, v, count);
  } else {
    for (uint32_t i = 0; i < count; ++i) dst[i] = v;
  }
}

}  // namespace byterun_words
}  // namespace rasflt

#endif  // RASFLT_RASTER_BYTERUN_WORDS_H
