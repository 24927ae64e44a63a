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
    for (int32_t x = 0; x < layout.width; ++x) out[x] = directAt(row, bpp, layout.colorOrder, x);
    return;
  }
  Rgb table[256];
  const uint32_t entries = 1u << bpp;
  for (uint32_t i = 0; i < entries; ++i) table[i] = paletteColour(layout, i);
  for (int32_t x = 0; x < layout.width; ++x) out[x] = table[indexAt(row, bpp, x)];
}

}  // namespace refhost
