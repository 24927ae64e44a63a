// SPDX-License-Identifier: MIT
#include "refhost/pixels.h"

namespace refhost {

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
