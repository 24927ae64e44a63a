// SPDX-License-Identifier: MIT
#include "refhost/pixels.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace refhost {

void swapRedAndBlue(const unsigned char* in, unsigned char* out, int32_t width) {
  int32_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#if defined(__SSE2__)
  // Five pixels a step, 16 bytes loaded and stored (the step after writes
  // over the 16th; six pixels must be left, so that no store passes the
  // row): the first and third bytes change places by two byte shifts of
  // the whole register, the middle one stays.
  const __m128i middle = _mm_set_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
  const __m128i toFirst = _mm_set_epi8(0, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
  const __m128i toThird = _mm_set_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
  for (; width - x >= 6; x += 5) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
    const __m128i q = _mm_or_si128(_mm_and_si128(p, middle),
                                   _mm_or_si128(_mm_and_si128(_mm_srli_si128(p, 2), toFirst),
                                                _mm_and_si128(_mm_slli_si128(p, 2), toThird)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), q);
  }
#endif
  // One word a pixel, 4 bytes loaded and stored 3 apart, short of the last
  // pixel, whose fourth byte lies past the row.
  for (; x + 1 < width; ++x) {
    uint32_t v;
    memcpy(&v, in + 3 * x, sizeof v);
    v = __builtin_bswap32(v) >> 8;
    memcpy(out + 3 * x, &v, sizeof v);
  }
#endif
  for (; x < width; ++x) {
    out[3 * x] = in[3 * x + 2];
    out[3 * x + 1] = in[3 * x + 1];
    out[3 * x + 2] = in[3 * x];
  }
}

Rgb paletteColour(const ImageLayout& layout, uint32_t index) {
  if (layout.colorCount > 0) return layout.bitmap->colour(static_cast<int32_t>(index));
  const uint32_t top = (1u << layout.bitsPerPixel) - 1;
  const uint8_t v = static_cast<uint8_t>(index * 255 / top);
  return Rgb{v, v, v};
}

void rowColours(const ImageLayout& layout, const unsigned char* row, Rgb* out) {
  const int32_t bpp = layout.bitsPerPixel;
  if (bpp == 24 || bpp == 32) {
    for (int32_t x = 0; x < layout.width; ++x)
      out[x] = directAt(row, bpp, layout.colorOrder, x, layout.padLast);
    return;
  }
  Rgb table[256];
  const uint32_t entries = 1u << bpp;
  for (uint32_t i = 0; i < entries; ++i) table[i] = paletteColour(layout, i);
  for (int32_t x = 0; x < layout.width; ++x) out[x] = table[indexAt(row, bpp, x)];
}

void PadScan::add(const unsigned char* pixels, size_t count) {
  if (count == 0 || lastNonZero_) return;
  if (!any_) {
    first_ = pixels[0];
    any_ = true;
  }
  // A block at a time: the ORed last bytes and the first bytes that differ
  // from the first pixel's, so that a conforming image settles at once.
  constexpr size_t kBlock = 1024;
  for (size_t at = 0; at < count; at += kBlock) {
    const size_t end = count - at < kBlock ? count : at + kBlock;
    unsigned last = 0, differs = 0;
    for (size_t i = at; i < end; ++i) {
      last |= pixels[4 * i + 3];
      differs |= pixels[4 * i] ^ first_;
    }
    firstVaries_ = firstVaries_ || differs != 0;
    if (last != 0) {
      lastNonZero_ = true;
      return;
    }
  }
}

}  // namespace refhost
