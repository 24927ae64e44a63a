// SPDX-License-Identifier: MIT
// The header reader and writer and the row sizes, on plain arrays: raster/
// alone, no kernel.
#include "raster/header.h"

#include <gtest/gtest.h>

#include <vector>

#include "raster/rows.h"
#include "tests/testkit/raster_file.h"

namespace {

using rasflt::RasterHeader;

std::vector<unsigned char> written(const RasterHeader& header) {
  std::vector<unsigned char> out(rasflt::kHeaderSize, 0xEE);
  rasflt::writeHeader(header, out.data());
  return out;
}

// Of every field but ras_length only the low 16 bits count: the high bytes
// of each are set here, and must not reach the fields.
TEST(RasterHeader, ReadTakesTheLowHalvesAndTheLengthWhole) {
  const std::vector<unsigned char> bytes = testkit::RasterFile()
                                               .width(0x12340280)
                                               .height(0xFFFF01E0)
                                               .depth(0x00010008)
                                               .length(0xDEADBEEF)
                                               .type(0x80000002)
                                               .mapType(0x00FF0001)
                                               .mapLength(0x7FFFFFFF)
                                               .bytes();
  const RasterHeader h = rasflt::readHeader(bytes.data());
  EXPECT_EQ(h.width, 0x0280u);
  EXPECT_EQ(h.height, 0x01E0u);
  EXPECT_EQ(h.depth, 8u);
  EXPECT_EQ(h.length, 0xDEADBEEFu);
  EXPECT_EQ(h.type, 2u);
  EXPECT_EQ(h.mapType, 1u);
  EXPECT_EQ(h.mapLength, 0xFFFFu);
}

TEST(RasterHeader, WriteStoresEveryFieldBigEndianBehindTheMagic) {
  RasterHeader h;
  h.width = 640;
  h.height = 0xFFFF;
  h.depth = 24;
  h.length = 0x01020304;
  h.type = rasflt::kTypeByteEncoded;
  h.mapType = rasflt::kMapEqualRgb;
  h.mapLength = 768;
  const std::vector<unsigned char> want = {
      0x59, 0xA6, 0x6A, 0x95,  // ras_magic
      0,    0,    0x02, 0x80,  // ras_width 640
      0,    0,    0xFF, 0xFF,  // ras_height 65535
      0,    0,    0,    24,    // ras_depth
      1,    2,    3,    4,     // ras_length
      0,    0,    0,    2,     // ras_type
      0,    0,    0,    1,     // ras_maptype
      0,    0,    0x03, 0x00,  // ras_maplength 768
  };
  EXPECT_EQ(written(h), want);
  const RasterHeader back = rasflt::readHeader(want.data());
  EXPECT_EQ(written(back), want);
}

// The probe and the loader read part of the header into zeros: what they
// did not read comes out 0, what they read is exact.
TEST(RasterHeader, APartlyReadHeaderGivesZeroForTheRest) {
  const std::vector<unsigned char> file =
      testkit::RasterFile().width(9).type(3).mapType(2).mapLength(300).bytes();
  unsigned char tail[rasflt::kHeaderSize] = {};
  const uint32_t from = rasflt::lowHalfOf(rasflt::kFieldType);
  for (uint32_t i = from; i < rasflt::kHeaderSize; ++i) tail[i] = file[i];
  const RasterHeader h = rasflt::readHeader(tail);
  EXPECT_EQ(h.width, 0u);
  EXPECT_EQ(h.type, 3u);
  EXPECT_EQ(h.mapType, 2u);
  EXPECT_EQ(h.mapLength, 300u);
}

TEST(RasterHeader, MagicNumber) {
  struct Case {
    std::vector<unsigned char> bytes;
    bool want;
  };
  const std::vector<Case> cases = {
      {{0x59, 0xA6, 0x6A, 0x95}, true},
      {{0x95, 0x6A, 0xA6, 0x59}, false},  // the other byte order
      {{0x59, 0xA6, 0x6A, 0x94}, false},
      {{0x58, 0xA6, 0x6A, 0x95}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rasflt::hasMagic(c.bytes.data()), c.want)
        << int(c.bytes[0]) << " " << int(c.bytes[3]);
}

TEST(RasterRows, RowBytesAndStrideAtEachDepth) {
  struct Case {
    int32_t depth;
    int64_t width;
    uint64_t rowBytes, rowStride;
  };
  const Case cases[] = {
      {1, 1, 1, 2},
      {1, 8, 1, 2},
      {1, 9, 2, 2},
      {1, 17, 3, 4},
      {4, 1, 1, 2},
      {4, 3, 2, 2},
      {4, 5, 3, 4},
      {8, 5, 5, 6},
      {8, 6, 6, 6},
      {24, 3, 9, 10},
      {24, 65535, 196605, 196606},
      {32, 65535, 262140, 262140},
      {8, 0, 0, 0},
      {8, -1, 0, 0},
      {16, 4, 0, 0},                                        // no pixels, no layout
      {32, INT32_MAX, 4ull * INT32_MAX, 4ull * INT32_MAX},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rasflt::rowBytesFor(c.depth, c.width), c.rowBytes) << c.depth << " x " << c.width;
    EXPECT_EQ(rasflt::rowStrideFor(c.depth, c.width), c.rowStride) << c.depth << " x " << c.width;
  }
  for (int32_t depth = -1; depth <= 40; ++depth)
    EXPECT_EQ(rasflt::hasRowLayout(depth),
              depth == 1 || depth == 4 || depth == 8 || depth == 24 || depth == 32)
        << depth;
}

}  // namespace
