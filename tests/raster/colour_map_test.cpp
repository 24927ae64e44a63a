// SPDX-License-Identifier: MIT
// The built-in palettes and the planar colour map, both ways, on plain
// arrays: raster/ alone, no kernel.
#include "raster/colour_map.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "raster/header.h"

namespace {

using rasflt::Palette;

struct Colour {
  int red, green, blue;
  bool operator==(const Colour& o) const {
    return red == o.red && green == o.green && blue == o.blue;
  }
};

Colour colourAt(const Palette& p, uint32_t i) {
  return Colour{p.entries[i].red, p.entries[i].green, p.entries[i].blue};
}

// A palette whose every byte is 0xAB, so that untouched entries show.
Palette marked() {
  Palette p;
  memset(&p, 0xAB, sizeof p);
  return p;
}

TEST(ColourMap, BuiltInPalettes) {
  struct Case {
    uint32_t mapType;
    int32_t depth;
    uint32_t count;
    Colour first, last;  // entries 0 and count - 1
  };
  const Case cases[] = {
      {rasflt::kMapRaw, 1, 2, {0, 1, 2}, {3, 4, 5}},  // the byte values 0 to 5
      {rasflt::kMapRaw, 8, 16, {0, 0, 0}, {255, 255, 255}},
      {rasflt::kMapNone, 1, 2, {255, 255, 255}, {0, 0, 0}},
      {rasflt::kMapEqualRgb, 1, 2, {255, 255, 255}, {0, 0, 0}},  // a map of length 0
      {7, 8, 256, {0, 0, 0}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    Palette p = marked();
    rasflt::builtInPalette(c.mapType, c.depth, &p);
    ASSERT_EQ(p.count, c.count) << c.mapType << "/" << c.depth;
    EXPECT_EQ(colourAt(p, 0), c.first) << c.mapType << "/" << c.depth;
    EXPECT_EQ(colourAt(p, c.count - 1), c.last) << c.mapType << "/" << c.depth;
    for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(p.entries[i].reserved, 0) << i;
    if (c.count < rasflt::kPaletteSize) {
      EXPECT_EQ(p.entries[c.count].red, 0xAB);
    }
  }
  Palette raw8 = marked();
  rasflt::builtInPalette(rasflt::kMapRaw, 8, &raw8);
  EXPECT_EQ(colourAt(raw8, 1), (Colour{17, 17, 17}));
  // Other depths have none, and the entries stay as they were.
  for (int32_t depth : {4, 24, 32, 16}) {
    for (uint32_t mapType : {rasflt::kMapNone, rasflt::kMapRaw}) {
      Palette p = marked();
      rasflt::builtInPalette(mapType, depth, &p);
      EXPECT_EQ(p.count, 0u) << depth;
      EXPECT_EQ(p.entries[0].red, 0xAB) << depth;
    }
  }
}

TEST(ColourMap, PlanarMapToPalette) {
  // Three planes of three colours, 3 bytes apart: reds, greens, blues.
  const unsigned char map[] = {10, 11, 12, 20, 21, 22, 30, 31, 32};
  Palette p = marked();
  rasflt::paletteFromPlanarMap(map, 3, 3, &p);
  ASSERT_EQ(p.count, 3u);
  EXPECT_EQ(colourAt(p, 0), (Colour{10, 20, 30}));
  EXPECT_EQ(colourAt(p, 2), (Colour{12, 22, 32}));
  EXPECT_EQ(p.entries[2].reserved, 0);
  EXPECT_EQ(p.entries[3].red, 0xAB);

  // A map of more colours than a palette holds: the first 256 of each plane.
  std::vector<unsigned char> big(3 * 300);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<unsigned char>(i / 300 * 100 + i % 7);
  Palette q = marked();
  rasflt::paletteFromPlanarMap(big.data(), 300, 300, &q);
  ASSERT_EQ(q.count, rasflt::kPaletteSize);
  EXPECT_EQ(colourAt(q, 255), (Colour{255 % 7, 100 + (300 + 255) % 7, 200 + (600 + 255) % 7}));
}

// A palette block may hold more colours than its declared 256 entries: the
// saver writes up to 10912.
TEST(ColourMap, PaletteBlockToPlanarMap) {
  const uint32_t colours = 300;
  std::vector<unsigned char> block(8 + 4 * colours, 0xEE);
  for (uint32_t i = 0; i < colours; ++i) {
    block[8 + 4 * i + 0] = static_cast<unsigned char>(i);      // blue
    block[8 + 4 * i + 1] = static_cast<unsigned char>(i + 1);  // green
    block[8 + 4 * i + 2] = static_cast<unsigned char>(i + 2);  // red
  }
  std::vector<unsigned char> map(3 * colours + 1, 0x77);
  rasflt::planarMapFromPalette(reinterpret_cast<const FltPaletteBlock*>(block.data()), colours,
                               map.data());
  for (uint32_t i = 0; i < colours; ++i) {
    ASSERT_EQ(map[i], static_cast<unsigned char>(i + 2)) << "red " << i;
    ASSERT_EQ(map[colours + i], static_cast<unsigned char>(i + 1)) << "green " << i;
    ASSERT_EQ(map[2 * colours + i], static_cast<unsigned char>(i)) << "blue " << i;
  }
  EXPECT_EQ(map[3 * colours], 0x77);  // nothing behind the map

  // And back: the map read as a palette gives the block's first colours.
  Palette p = marked();
  rasflt::paletteFromPlanarMap(map.data(), colours, colours, &p);
  EXPECT_EQ(colourAt(p, 255), (Colour{257 & 0xFF, 256 & 0xFF, 255}));
}

}  // namespace
