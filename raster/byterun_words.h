// SPDX-License-Identifier: MIT
// Word-at-a-time byte tests for the byte-run codec.
//
// A word is a native machine word (64 bits on x86-64, 32 on i686) loaded from
// and stored to unaligned memory through memcpy, which compilers turn into a
// single move. The tests are exact for every byte of the word, so the index
// of the first flagged byte in memory order is right on either byte order.
//
// A block is as many bytes as a word has bits; a mask has one bit for each
// byte of a block, bit i for byte i. Masks are made with SSE2 compares where
// the compiler offers SSE2 (always on x86-64) and from words elsewhere; both
// give the same bits.
//
// Nothing in this file allocates or calls the host kernel.
#ifndef RASFLT_RASTER_BYTERUN_WORDS_H
#define RASFLT_RASTER_BYTERUN_WORDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Fills dst[0 .. count) with v.
inline void fill(unsigned char* dst, unsigned char v, uint32_t count) {
  if (count >= kWordBytes) {
    memset(dst, v, count);
  } else {
    for (uint32_t i = 0; i < count; ++i) dst[i] = v;
  }
}

// ---------------------------------------------------------------------------
// Blocks and masks.

using Mask = Word;
constexpr uint32_t kBlockBytes = 8 * sizeof(Mask);

// The encoder takes blocks by copies that may store up to a block behind its
// output while this many input bytes are left: 256 blocks for what follows
// (at least a block of output, as no item stands for more than 256 bytes)
// and two that the copies read.
constexpr uint32_t kEncodeFarBytes = (256 + 2) * kBlockBytes;

// The index of the lowest set bit; m != 0.
inline uint32_t lowestBit(Mask m) {
  if (sizeof(Mask) > sizeof(unsigned)) return static_cast<uint32_t>(__builtin_ctzll(m));
  return static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(m)));
}

// The bits below bit n (n < kBlockBytes).
inline Mask bitsBelow(uint32_t n) { return (Mask(1) << n) - 1; }

#if !defined(__SSE2__)
// The high bits that zeroBytes leaves in a word, gathered into the low
// kWordBytes bits of the result in memory order. On little-endian machines a
// multiply moves bit 8i + 7 to bit 8(B - 1) + i (B = kWordBytes); the partial
// products land on distinct bits, so no carry disturbs the top byte.
constexpr Word gatherFactor() {
  Word factor = 0;
  for (uint32_t j = 0; j < kWordBytes; ++j) factor |= Word(1) << (8 * j + (kWordBytes - 1 - j));
  return factor;
}

inline Mask gather(Word flags) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  Mask m = 0;
  for (uint32_t i = 0; i < kWordBytes; ++i)
    m |= static_cast<Mask>((flags >> (8 * (kWordBytes - 1 - i) + 7)) & 1) << i;
  return m;
#else
  constexpr Word kFactor = gatherFactor();
  return ((flags >> 7) * kFactor) >> (8 * (kWordBytes - 1));
#endif
}
#endif

// Bit i set where p[i] == v, for i < kBlockBytes.
inline Mask equalMask(const unsigned char* p, unsigned char v) {
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(v));
  Mask m = 0;
  for (uint32_t i = 0; i < kBlockBytes; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    m |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, pattern))))
         << i;
  }
  return m;
#else
  const Word pattern = broadcast(v);
  Mask m = 0;
  for (uint32_t i = 0; i < kBlockBytes; i += kWordBytes)
    m |= gather(zeroBytes(load(p + i) ^ pattern)) << i;
  return m;
#endif
}

// Bit i set where p[i] == p[i + 1], for i < kBlockBytes (reads p[kBlockBytes]).
inline Mask pairMask(const unsigned char* p) {
#if defined(__SSE2__)
  Mask m = 0;
  for (uint32_t i = 0; i < kBlockBytes; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    m |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << i;
  }
  return m;
#else
  Mask m = 0;
  for (uint32_t i = 0; i < kBlockBytes; i += kWordBytes)
    m |= gather(zeroBytes(load(p + i) ^ load(p + i + 1))) << i;
  return m;
#endif
}

// The number of bytes from p[0] on, at most limit, that equal v. Takes a
// block a step while they all match.
inline uint32_t countEqual(const unsigned char* p, uint32_t limit, unsigned char v) {
  uint32_t i = 0;
  for (; limit - i >= kBlockBytes; i += kBlockBytes) {
    const Mask differ = ~equalMask(p + i, v);
    if (differ != 0) return i + lowestBit(differ);
  }
  const Word pattern = broadcast(v);
  for (; limit - i >= kWordBytes; i += kWordBytes) {
    const Word differ = ~zeroBytes(load(p + i) ^ pattern) & kHigh;
    if (differ != 0) return i + firstFlagged(differ);
  }
  while (i < limit && p[i] == v) ++i;
  return i;
}

// Copies src[0 .. count) to dst a word at a time: the last word may store up
// to kWordBytes - 1 bytes behind dst[count) and read as many behind
// src[count). Nothing is stored for a count of 0.
inline void copyWords(unsigned char* dst, const unsigned char* src, uint32_t count) {
  for (uint32_t i = 0; i < count; i += kWordBytes) store(dst + i, load(src + i));
}

// Copies like copyWords, 16 bytes a step: up to 15 bytes behind either end.
inline void copyChunks(unsigned char* dst, const unsigned char* src, uint32_t count) {
  for (uint32_t i = 0; i < count; i += 16) memcpy(dst + i, src + i, 16);
}

// Copies the kBlockBytes bytes at src to dst, 16 bytes a step.
inline void copyBlock(unsigned char* dst, const unsigned char* src) {
  for (uint32_t i = 0; i < kBlockBytes; i += 16) memcpy(dst + i, src + i, 16);
}

// Fills dst[0 .. count) with v 16 bytes a step: up to 15 bytes behind the end.
inline void fillChunks(unsigned char* dst, unsigned char v, uint32_t count) {
  unsigned char chunk[16];
  memset(chunk, v, sizeof chunk);
  for (uint32_t i = 0; i < count; i += 16) memcpy(dst + i, chunk, 16);
}

}  // namespace byterun_words
}  // namespace rasflt

#endif  // RASFLT_RASTER_BYTERUN_WORDS_H
