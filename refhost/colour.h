// SPDX-License-Identifier: MIT
// Colours as the reference host and rastool see them, and the few rules they
// share: a colour's key, its luminance and the nearest palette entry.
#ifndef RASFLT_REFHOST_COLOUR_H
#define RASFLT_REFHOST_COLOUR_H

#include <stddef.h>
#include <stdint.h>

namespace refhost {

// One colour, 8 bits a channel (three bytes: a row of them is packed RGB).
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// The colour as one number, 0xRRGGBB: a key for maps of colours.
inline uint32_t colourKey(Rgb c) {
  return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

// The colour's luminance (0.299 red + 0.587 green + 0.114 blue) in
// thousandths of a level, 0 to 255000, and rounded to a level, 0 to 255.
inline uint32_t luminanceMilli(Rgb c) { return 299u * c.r + 587u * c.g + 114u * c.b; }
inline uint8_t luminance(Rgb c) { return static_cast<uint8_t>((luminanceMilli(c) + 500u) / 1000u); }

// The index of the entry of palette[0 .. count) nearest to c, by squared
// distance weighted 3, 4, 2 for red, green, blue; the first of equals. 0
// for an empty palette.
inline uint32_t nearestIndex(const Rgb* palette, size_t count, Rgb c) {
  uint32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  for (size_t i = 0; i < count; ++i) {
    const int64_t dr = static_cast<int64_t>(palette[i].r) - c.r;
    const int64_t dg = static_cast<int64_t>(palette[i].g) - c.g;
    const int64_t db = static_cast<int64_t>(palette[i].b) - c.b;
    const int64_t d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

}  // namespace refhost

#endif  // RASFLT_REFHOST_COLOUR_H
