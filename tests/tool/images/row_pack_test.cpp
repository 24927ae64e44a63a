// SPDX-License-Identifier: MIT
// The row packer against the pixel-by-pixel rule it replaces: each row's
// colours (refhost::rowColours), then the sample each output kind stores.
#include "tool/images/row_pack.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster/rows.h"
#include "refhost/bitmap.h"

namespace {

using rastool::RowPacker;
using rastool::Samples;
using refhost::Rgb;

std::vector<unsigned char> reference(const refhost::ImageLayout& layout, const unsigned char* row,
                                     Samples samples) {
  std::vector<Rgb> colours(static_cast<size_t>(layout.width));
  refhost::rowColours(layout, row, colours.data());
  const size_t w = colours.size();
  std::vector<unsigned char> out;
  if (samples == Samples::kBlackBits || samples == Samples::kWhiteBits) {
    out.assign((w + 7) / 8, 0);
    for (size_t x = 0; x < w; ++x) {
      const bool black = refhost::luminance(colours[x]) < 128;
      if (black == (samples == Samples::kBlackBits))
        out[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
    }
    return out;
  }
  for (size_t x = 0; x < w; ++x) {
    const Rgb& c = colours[x];
    if (samples == Samples::kWhiteBytes) {
      out.push_back(refhost::luminance(c) < 128 ? 0 : 1);
    } else if (samples == Samples::kGrey) {
      out.push_back(refhost::luminance(c));
    } else {
      out.push_back(c.r);
      out.push_back(c.g);
      out.push_back(c.b);
    }
    // Alpha: a 32-bit pixel's pad byte, where the layout reads it.
    if (samples == Samples::kRgba)
      out.push_back(layout.bitsPerPixel == 32 ? row[4 * x + (layout.padLast ? 3 : 0)] : 255);
  }
  return out;
}

// Palettes: random colours, random greys, every pair of black and white,
// and the greys either side of the black-and-white threshold (127 black,
// 128 white) and colours whose luminance rounds to them.
std::vector<std::vector<Rgb>> palettes(std::mt19937* rng) {
  std::vector<std::vector<Rgb>> all;
  std::vector<Rgb> colours(256), greys(256);
  for (int i = 0; i < 256; ++i) {
    colours[i] = Rgb{static_cast<uint8_t>((*rng)()), static_cast<uint8_t>((*rng)()),
                     static_cast<uint8_t>((*rng)())};
    const uint8_t v = static_cast<uint8_t>((*rng)());
    greys[i] = Rgb{v, v, v};
  }
  all.push_back(colours);
  all.push_back(greys);
  const Rgb black{0, 0, 0}, white{255, 255, 255};
  for (Rgb a : {black, white})
    for (Rgb b : {black, white}) all.push_back({a, b});
  all.push_back({Rgb{127, 127, 127}, Rgb{128, 128, 128}});
  all.push_back({Rgb{128, 128, 128}, Rgb{127, 127, 127}});
  // 0.299 r + 0.587 g + 0.114 b: 127.499 (black) and 127.500 (white).
  all.push_back({Rgb{111, 136, 127}, Rgb{120, 132, 124}});
  return all;
}

TEST(RowPack, EveryLayoutAndKindMatchesThePixelRule) {
  std::mt19937 rng(11);
  const Samples kinds[] = {Samples::kBlackBits, Samples::kWhiteBits, Samples::kWhiteBytes,
                           Samples::kGrey,      Samples::kRgb,       Samples::kRgba};
  int cases = 0;
  // 33 stands for 32 bits read with the pad byte last.
  for (int32_t depthKind : {1, 4, 8, 24, 32, 33}) {
    const int32_t depth = depthKind == 33 ? 32 : depthKind;
    for (int32_t order : {FLT_ORDER_BGR, FLT_ORDER_RGB}) {
      for (const std::vector<Rgb>& palette : palettes(&rng)) {
        if (depth > 8 && palette.size() != 256) continue;
        for (int32_t width : {1, 2, 7, 8, 9, 16, 33, 100}) {
          refhost::Bitmap bitmap;
          ASSERT_TRUE(bitmap.create(width, 1, depth, false));
          std::vector<Rgb> table(256, Rgb{0, 0, 0});
          for (size_t i = 0; i < palette.size(); ++i) table[i] = palette[i];
          bitmap.setPalette(table.data(), depth <= 8 ? 256 : 0);
          refhost::ImageLayout layout;
          layout.width = width;
          layout.height = 1;
          layout.bitsPerPixel = depth;
          layout.colorOrder = order;
          layout.colorCount = bitmap.colorCount();
          layout.bitmap = &bitmap;
          layout.padLast = depthKind == 33;
          // The loader hands rows of rowStride bytes; the fill and pad bits
          // hold anything.
          std::vector<unsigned char> row(rasflt::rowStrideFor(depth, width));
          for (unsigned char& b : row) b = static_cast<unsigned char>(rng());
          for (Samples kind : kinds) {
            RowPacker packer;
            packer.setUp(layout, table.data(), kind);
            const std::vector<unsigned char> want = reference(layout, row.data(), kind);
            std::vector<unsigned char> got(want.size() + RowPacker::kSlack, 0xA5);
            ASSERT_EQ(packer.bytes(), want.size());
            packer.pack(row.data(), got.data());
            got.resize(want.size());
            EXPECT_EQ(got, want) << "depth " << depth << (layout.padLast ? " pad last" : "")
                                 << " order " << order << " width " << width << " kind "
                                 << static_cast<int>(kind) << " palette of " << palette.size();
            ++cases;
          }
        }
      }
    }
  }
  EXPECT_GT(cases, 500);
}

}  // namespace
