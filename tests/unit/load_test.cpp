// SPDX-License-Identifier: MIT
// fltLoad: the test order and what each failure releases, the palettes, the
// row stride, the row flags and the callback, the exact host calls, and the
// hardening of sizes, maps and short files (the sweep of every kernel fault
// is in fault_sweep_test.cpp).
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "rasflt/hostkern.h"
#include "rasflt/rasflt.h"
#include "tests/testkit/host_doubles.h"
#include "tests/testkit/raster_file.h"
#include "tests/testkit/scripted_kernel.h"

using testkit::Call;
using testkit::FaultKind;
using testkit::Op;
using testkit::RasterFile;
using testkit::Row;
using testkit::ScriptedKernel;

namespace {

using testkit::Bytes;

Bytes iota(size_t n, unsigned start = 0, unsigned step = 1) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(start + step * i);
  return out;
}

Bytes truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// A plain header with the given image and map types and an optional map.
Bytes rasterFile(uint32_t type, uint32_t mapType, const Bytes& map, const Bytes& data) {
  return RasterFile()
      .type(type)
      .mapType(mapType)
      .mapLength(static_cast<uint32_t>(map.size()))
      .map(map)
      .data(data)
      .bytes();
}

class LoadTest : public ::testing::Test, public testkit::LoadCase {
 public:  // the case tables reach the request, record and bitmap
  // Each case starts afresh; the kit fails it when the one before leaked.
  void SetUp() override {
    kernel().reset();
    static_cast<testkit::LoadCase&>(*this) = testkit::LoadCase();
  }
  static ScriptedKernel& kernel() { return ScriptedKernel::instance(); }

  static void expectAllReleased() { EXPECT_EQ(kernel().problems(), ""); }

  int32_t load(const Bytes& bytes, int32_t width, int32_t height, int32_t depth, size_t rowLength) {
    prepare(bytes, width, height, depth, rowLength);
    return run();
  }
  std::vector<Bytes> rowBytes() const { return recorder.rowBytes(); }
  std::vector<int32_t> flags() const { return recorder.flags(); }
  std::vector<int64_t> allocSizes() const {
    std::vector<int64_t> out;
    for (const Call& c : kernel().callsOf(Op::Alloc)) out.push_back(c.a);
    return out;
  }
};

// ---- The test order and what each failure releases ------------------------

TEST_F(LoadTest, RequestNullAndItsPointersNull) {
  EXPECT_EQ(fltLoad(nullptr), FLT_ERR_NULL);
  const std::function<void(FltLoadRequest&)> nulls[] = {
      [](FltLoadRequest& r) { r.fileName = nullptr; },
      [](FltLoadRequest& r) { r.bitmap = nullptr; },
      [](FltLoadRequest& r) { r.rowCallback = nullptr; },
  };
  for (const auto& clear : nulls) {
    SetUp();
    prepare(rasterFile(1, 0, {}, iota(8)), 4, 2, 8, 4);
    clear(request);
    request.formatInfo = nullptr;  // the null test comes before the record test
    EXPECT_EQ(run(), FLT_ERR_NULL);
    EXPECT_TRUE(kernel().calls().empty());
  }
}

TEST_F(LoadTest, FailuresInOrderReleaseWhatWasTaken) {
  struct Case {
    const char* name;
    Bytes file;
    int32_t depth;
    std::function<void(LoadTest&)> setUp;
    int32_t want;
    bool opens;       // hostOpen was called
    bool setsBitmap;  // the palette and fields were set before the failure
  };
  const Bytes good = rasterFile(1, 0, {}, iota(8));
  const Bytes header30 = truncated(good, 30);
  const auto none = [](LoadTest&) {};
  const Case cases[] = {
      {"bitmap depth 2", good, 8, [](LoadTest& t) { t.bitmap.bitsPerPixel = 2; }, FLT_ERR_BPP,
       false, false},
      {"bitmap depth before the record", good, 8,
       [](LoadTest& t) {
         t.bitmap.bitsPerPixel = 0;
         t.request.formatInfo = nullptr;
       },
       FLT_ERR_BPP, false, false},
      {"no format record", good, 8, [](LoadTest& t) { t.request.formatInfo = nullptr; },
       FLT_ERR_FORMAT, false, false},
      {"format code 54", good, 8, [](LoadTest& t) { t.info.formatCode = 54; }, FLT_ERR_FORMAT,
       false, false},
      {"format code before buffer size", good, 8,
       [](LoadTest& t) {
         t.info.formatCode = 288;
         t.request.readBufferSize = 0;
       },
       FLT_ERR_FORMAT, false, false},
      {"read buffer size 0", good, 8, [](LoadTest& t) { t.request.readBufferSize = 0; },
       FLT_ERR_NOMEM, false, false},
      {"read buffer size -1", good, 8, [](LoadTest& t) { t.request.readBufferSize = -1; },
       FLT_ERR_NOMEM, false, false},
      {"no such file", good, 8, [](LoadTest& t) { t.request.fileName = "missing.ras"; },
       FLT_ERR_OPEN, true, false},
      {"file of 30 bytes", header30, 8, none, FLT_ERR_READ, true, false},
      {"equal-rgb map read short", truncated(rasterFile(1, 1, iota(12), {}), 40), 8, none,
       FLT_ERR_READ, true, false},
      {"map passed over reaches past the end", RasterFile().mapLength(9).data(iota(8)).bytes(), 8,
       none, FLT_ERR_READ, true, false},
      {"map test before the depth test", RasterFile().mapLength(9).bytes(), 16, none, FLT_ERR_READ,
       true, false},
      {"file depth 16, bitmap depth 16", good, 16, [](LoadTest& t) { t.bitmap.bitsPerPixel = 16; },
       FLT_ERR_FORMAT, true, false},
      {"file depth 0", good, 0, none, FLT_ERR_FORMAT, true, false},
      {"read buffer refused", good, 8,
       [](LoadTest&) {
         kernel().addFault({Op::Alloc, 1});
       },
       FLT_ERR_NOMEM, true, true},
      {"row buffer refused", good, 8,
       [](LoadTest&) {
         kernel().addFault({Op::Alloc, 2});
       },
       FLT_ERR_NOMEM, true, true},
      {"work buffer refused", rasterFile(2, 0, {}, iota(8)), 8,
       [](LoadTest&) {
         kernel().addFault({Op::Alloc, 2});
       },
       FLT_ERR_NOMEM, true, true},
      {"row buffer refused, type 2", rasterFile(2, 0, {}, iota(8)), 8,
       [](LoadTest&) {
         kernel().addFault({Op::Alloc, 3});
       },
       FLT_ERR_NOMEM, true, true},
      // Read in one piece: no seek until the data start, which fails after
      // the palette was set.
      {"768-byte map, the seek after it fails", rasterFile(2, 1, iota(768), iota(8)), 8,
       [](LoadTest&) {
         kernel().addFault({Op::Seek, 3});
       },
       FLT_ERR_READ, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    prepare(c.file, 4, 2, c.depth, 4);
    c.setUp(*this);
    EXPECT_EQ(run(), c.want);
    EXPECT_EQ(kernel().countOf(Op::Open) > 0, c.opens);
    EXPECT_EQ(!bitmapUntouched(), c.setsBitmap);
    EXPECT_TRUE(recorder.rows.empty());
    expectAllReleased();
  }
}

TEST_F(LoadTest, CallbackEndsTheLoadWithItsOwnValue) {
  struct Case {
    uint32_t type;
    int32_t stopAt, stopWith;
  };
  const Case cases[] = {{1, 3, 0}, {1, 0, 2}, {2, 3, 0}, {2, 5, -9}, {1, 1, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", row " + std::to_string(c.stopAt) +
                 " returns " + std::to_string(c.stopWith));
    SetUp();
    prepare(rasterFile(c.type, 0, {}, iota(24, 2, 2)), 4, 6, 8, 4);
    recorder.stopAt = c.stopAt;
    recorder.stopWith = c.stopWith;
    EXPECT_EQ(run(), c.stopWith);
    EXPECT_EQ(recorder.rows.size(), static_cast<size_t>(c.stopAt + 1));
    std::vector<int64_t> freed;  // the work buffer, the row buffer, the read buffer
    for (const Call& f : kernel().callsOf(Op::Free)) freed.push_back(f.a);
    const std::vector<int64_t> wantFreed =
        c.type == 2 ? std::vector<int64_t>{24, 4, 4096} : std::vector<int64_t>{4, 4096};
    EXPECT_EQ(freed, wantFreed);
    EXPECT_EQ(kernel().calls().back().op, Op::Close);
    expectAllReleased();
  }
}

// ---- Palettes -------------------------------------------------------------

struct Rgb {
  unsigned char r, g, b;
};

// A planar map of n colours: red plane, green plane, blue plane, plus `extra`
// bytes that belong to no colour.
Bytes planarMap(const std::vector<Rgb>& colours, size_t extra = 0) {
  Bytes out;
  for (const Rgb& c : colours) out.push_back(c.r);
  for (const Rgb& c : colours) out.push_back(c.g);
  for (const Rgb& c : colours) out.push_back(c.b);
  out.resize(out.size() + extra, 0x77);
  return out;
}

std::vector<Rgb> greys(int n, int step) {
  std::vector<Rgb> out;
  for (int k = 0; k < n; ++k) {
    const unsigned char v = static_cast<unsigned char>(step * k);
    out.push_back({v, v, v});
  }
  return out;
}

std::vector<Rgb> distinctColours(int n) {
  std::vector<Rgb> out;
  for (int i = 0; i < n; ++i)
    out.push_back({static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                   static_cast<unsigned char>(i * 7 + 3)});
  return out;
}

TEST_F(LoadTest, PaletteByMapTypeAndDepth) {
  struct Case {
    const char* name;
    uint32_t mapType;
    Bytes map;
    int32_t depth;
    std::vector<Rgb> want;  // empty: no palette is set
  };
  const std::vector<Rgb> seven = {{0x10, 0x20, 0x30}, {0x11, 0x21, 0x31}};
  const Case cases[] = {
      // 7 bytes: n = 2, red from bytes 0 and 1, green 2 and 3, blue 4 and 5.
      {"equal-rgb 7 bytes", 1, {0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x99}, 8, seven},
      {"equal-rgb 768 bytes, 24-bit file", 1, planarMap(distinctColours(256)), 24,
       distinctColours(256)},
      {"equal-rgb 3 bytes, 1-bit file", 1, {1, 2, 3}, 1, {{1, 2, 3}}},
      {"equal-rgb 2 bytes: no colour", 1, {1, 2}, 8, {}},
      {"equal-rgb length 0, 8-bit", 1, {}, 8, greys(256, 1)},
      {"equal-rgb length 0, 1-bit", 1, {}, 1, {{255, 255, 255}, {0, 0, 0}}},
      {"raw 768 bytes, 8-bit", 2, iota(768), 8, greys(16, 17)},
      {"raw, 1-bit", 2, iota(6), 1, {{0, 1, 2}, {3, 4, 5}}},
      {"raw, 4-bit", 2, {}, 4, {}},
      {"raw, 32-bit", 2, {}, 32, {}},
      {"none, 1-bit", 0, {}, 1, {{255, 255, 255}, {0, 0, 0}}},
      {"none, 4-bit", 0, {}, 4, {}},
      {"none, 8-bit", 0, {}, 8, greys(256, 1)},
      {"none, 24-bit", 0, {}, 24, {}},
      {"map type 7 passed over, 8-bit", 7, iota(5), 8, greys(256, 1)},
      {"map type 0x00010001 is 1", 0x00010001, planarMap(seven), 8, seven},
      // Longer than a palette: the first 256 colours of each plane, read where
      // the planes lie (n = 512 and n = 333), the rest passed over.
      {"equal-rgb 1536 bytes", 1, planarMap(distinctColours(512)), 8, distinctColours(256)},
      {"equal-rgb 1000 bytes", 1, planarMap(distinctColours(333), 1), 8, distinctColours(256)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The first data byte shows where the loader took the data start to be.
    const Bytes data = {0xD0, 0xD1, 0xD2, 0xD3};
    const int32_t width = c.depth == 1 ? 32 : c.depth == 4 ? 8 : 32 / c.depth;
    ASSERT_EQ(load(rasterFile(1, c.mapType, c.map, data), width, 1, c.depth, 4), FLT_SUCCESS);
    ASSERT_EQ(recorder.rows.size(), 1u);
    EXPECT_EQ(recorder.rows[0].bytes, data);
    const auto set = kernel().callsOf(Op::SetPalette);
    if (c.want.empty()) {
      EXPECT_TRUE(set.empty());
      EXPECT_EQ(bitmap.colorCount, kUntouched);
      continue;
    }
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(bitmap.colorCount, static_cast<int32_t>(c.want.size()));
    ASSERT_EQ(set[0].a, static_cast<int64_t>(c.want.size()));
    Bytes want;
    for (const Rgb& rgb : c.want) want.insert(want.end(), {rgb.b, rgb.g, rgb.r, 0});
    EXPECT_EQ(set[0].data, want);
  }
}

TEST_F(LoadTest, BitmapFieldsByType) {
  struct Case {
    uint32_t type;
    int32_t wantOrder;
  };
  const Case cases[] = {{0, FLT_ORDER_BGR},      {1, FLT_ORDER_BGR},         {2, FLT_ORDER_BGR},
                        {3, FLT_ORDER_RGB},      {4, FLT_ORDER_BGR},         {5, FLT_ORDER_BGR},
                        {0xFFFF, FLT_ORDER_BGR}, {0x00070003, FLT_ORDER_RGB}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    SetUp();
    prepare(rasterFile(c.type, 0, {}, Bytes(12, 0x42)), 1, 4, 24, 3);
    bitmap.bitsPerPixel = 16;  // a 16-bit bitmap takes a 24-bit file
    ASSERT_EQ(run(), FLT_SUCCESS);
    EXPECT_EQ(bitmap.orientation, FLT_ORIENT_TOP_DOWN);
    EXPECT_EQ(bitmap.colorOrder, c.wantOrder);
    EXPECT_EQ(bitmap.colorCount, kUntouched);
  }
}

// ---- Row stride -----------------------------------------------------------

TEST_F(LoadTest, RowStrideByTypeAndFileSize) {
  struct Case {
    const char* name;
    uint32_t type;
    int32_t depth, width, height;
    size_t dataBytes;
    size_t wantStride;
  };
  const Case cases[] = {
      {"8-bit width 5, exactly 20 bytes", 1, 8, 5, 4, 20, 5},
      {"8-bit width 5, 24 bytes", 1, 8, 5, 4, 24, 6},
      {"8-bit width 5, 21 bytes", 1, 8, 5, 4, 21, 6},
      {"8-bit width 5, 19 bytes", 1, 8, 5, 4, 19, 6},
      {"type 0 counts as plain", 0, 8, 5, 4, 20, 5},
      {"type 2 width 5, 20 bytes", 2, 8, 5, 4, 20, 6},
      {"1-bit width 9", 1, 1, 9, 3, 6, 2},
      {"4-bit width 3", 1, 4, 3, 3, 6, 2},
      {"24-bit width 1, 6 bytes", 1, 24, 1, 2, 6, 3},
      {"24-bit width 1, 8 bytes", 1, 24, 1, 2, 8, 4},
      {"32-bit width 3", 1, 32, 3, 2, 24, 12},
      {"1-bit width 8", 1, 1, 8, 3, 3, 1},
      {"1-bit width 8, 6 bytes", 1, 1, 8, 3, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Literal bytes 1, 2, 3, ...: no escape byte, so type 2 decodes them as they are.
    const Bytes data = iota(c.dataBytes, 1);
    ASSERT_EQ(load(rasterFile(c.type, 0, {}, data), c.width, c.height, c.depth, c.wantStride),
              FLT_SUCCESS);
    EXPECT_EQ(allocSizes().back(), static_cast<int64_t>(c.wantStride));  // the row buffer
    ASSERT_EQ(recorder.rows.size(), static_cast<size_t>(c.height));
    for (int32_t i = 0; i < c.height; ++i) {
      Bytes want(c.wantStride, 0);
      for (size_t k = 0; k < c.wantStride; ++k) {
        const size_t at = i * c.wantStride + k;
        if (at < data.size()) want[k] = data[at];
      }
      EXPECT_EQ(recorder.rows[i].bytes, want) << "row " << i;
    }
  }
}

// ---- Row flags and the callback's arguments --------------------------------

TEST_F(LoadTest, RowFlagsFollowTheBitmapHeight) {
  struct Case {
    uint32_t type;
    int32_t height, bitmapHeight;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {1, 1, 1, {15}},      {1, 3, 3, {7, 3, 11}}, {2, 3, 3, {7, 3, 11}}, {1, 4, 2, {7, 11, 3, 3}},
      {1, 3, 0, {7, 3, 3}}, {1, 2, 5, {7, 3}},     {1, 0, 0, {}},         {2, 0, 0, {}},
      {1, -4, -4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", rows " + std::to_string(c.height) +
                 ", bitmap " + std::to_string(c.bitmapHeight));
    SetUp();
    prepare(rasterFile(c.type, 0, {}, iota(8, 2, 2)), 2, c.height, 8, 2);
    bitmap.height = c.bitmapHeight;
    request.callbackData = reinterpret_cast<FltHostValue>(&recorder);
    ASSERT_EQ(run(), FLT_SUCCESS);
    EXPECT_EQ(flags(), c.want);
    EXPECT_EQ(bitmap.orientation, FLT_ORIENT_TOP_DOWN);  // set up as usual, rows or none
    EXPECT_EQ(kernel().countOf(Op::SetPalette), 1);
    for (size_t i = 0; i < recorder.rows.size(); ++i) {
      const Row& r = recorder.rows[i];
      EXPECT_EQ(r.info, &info);
      EXPECT_EQ(r.bitmap, &bitmap);
      EXPECT_EQ(r.index, static_cast<int32_t>(i));
      EXPECT_EQ(r.count, 1);
      EXPECT_EQ(r.data, reinterpret_cast<FltHostValue>(&recorder));
    }
  }
}

// ---- The byte reader: block sizes, immediate refill, zeros -----------------

// A stream whose items cross every refill boundary for small buffers: runs,
// escaped escapes, a run of the escape byte and literals.
const Bytes kStream = {0x10, 0x80, 0x04, 0x22, 0x80, 0x00, 0x31, 0x80, 0x02, 0x80,
                       0x44, 0x45, 0x80, 0xFF, 0x46, 0x47, 0x80, 0x01, 0x48};
// What it decodes to: 272 bytes.
Bytes decodedStream() {
  Bytes out = {0x10};
  out.insert(out.end(), 5, 0x22);
  out.insert(out.end(), {0x80, 0x31, 0x80, 0x80, 0x80, 0x44, 0x45});
  out.insert(out.end(), 256, 0x46);
  out.insert(out.end(), {0x47, 0x48, 0x48});
  return out;
}

TEST_F(LoadTest, SameRowsWhateverTheReadBufferSize) {
  const Bytes plain = iota(77, 5, 3);  // 7 rows of 11 bytes, no fill byte
  Bytes decoded = decodedStream();
  ASSERT_EQ(decoded.size(), 272u);
  decoded.resize(24 * 12, 0);  // 24 rows of 12 bytes: the last 16 bytes not decoded
  struct Scenario {
    const char* name;
    Bytes file;
    int32_t width, height;
    Bytes image;
    size_t headerReads;  // the header tail and the map
    size_t dataBytes;    // the bytes taken behind the data start
  };
  const Scenario scenarios[] = {
      {"plain", rasterFile(1, 1, {1, 2, 3}, plain), 11, 7, plain, 2, plain.size()},
      {"type 2", rasterFile(2, 0, {}, kStream), 12, 24, decoded, 1, kStream.size()},
  };
  for (const Scenario& s : scenarios) {
    const size_t stride = static_cast<size_t>(s.width);
    for (int32_t size : {1, 2, 3, 4096}) {
      SCOPED_TRACE(std::string(s.name) + ", read buffer " + std::to_string(size));
      SetUp();
      prepare(s.file, s.width, s.height, 8, stride);
      request.readBufferSize = size;
      ASSERT_EQ(run(), FLT_SUCCESS);
      ASSERT_EQ(recorder.rows.size(), static_cast<size_t>(s.height));
      for (int32_t i = 0; i < s.height; ++i)
        EXPECT_EQ(recorder.rows[i].bytes,
                  Bytes(s.image.begin() + i * stride, s.image.begin() + (i + 1) * stride))
            << "row " << i;
      // Behind the data start every read is one block, and each block used
      // up is followed at once by the next, so the reads are one more than
      // the whole blocks taken.
      const auto reads = kernel().callsOf(Op::Read);
      ASSERT_GT(reads.size(), s.headerReads);
      for (size_t r = s.headerReads; r < reads.size(); ++r) EXPECT_EQ(reads[r].a, size);
      EXPECT_EQ(reads.size() - s.headerReads, s.dataBytes / static_cast<size_t>(size) + 1);
    }
  }
}

TEST_F(LoadTest, BytesNoReadSuppliedAreZeros) {
  struct Case {
    const char* name;
    uint32_t type;
    Bytes data;
    int32_t readBufferSize;
    int32_t height, bitmapHeight;
    std::vector<Bytes> want;  // rows of 4 bytes
  };
  const Case cases[] = {
      // The file ends early: the rest of the image and the rest of a block are zeros.
      {"plain ends in row 1",
       1,
       {2, 4, 6, 8, 10},
       4,
       3,
       3,
       {{2, 4, 6, 8}, {10, 0, 0, 0}, {0, 0, 0, 0}}},
      {"plain ends in row 1, large buffer",
       1,
       {2, 4, 6, 8, 10},
       4096,
       3,
       3,
       {{2, 4, 6, 8}, {10, 0, 0, 0}, {0, 0, 0, 0}}},
      {"plain with no data", 1, {}, 3, 2, 2, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
      // Decoding short leaves the rest of the work buffer zero.
      {"type 2 decodes short",
       2,
       {0x80, 0x02, 0x46},
       4096,
       2,
       2,
       {{0x46, 0x46, 0x46, 0}, {0, 0, 0, 0}}},
      {"type 2 ends at the data start", 2, {}, 4096, 2, 2, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
      // An item cut off at the end is completed with zeros.
      {"type 2 ends in 80 n", 2, {0x46, 0x80, 0x04}, 4096, 2, 2, {{0x46, 0, 0, 0}, {0, 0, 0, 0}}},
      {"type 2 ends in 80 n, buffer 1",
       2,
       {0x46, 0x80, 0x04},
       1,
       2,
       2,
       {{0x46, 0, 0, 0}, {0, 0, 0, 0}}},
      {"type 2 ends in 80", 2, {0x46, 0x80}, 2, 2, 2, {{0x46, 0x80, 0, 0}, {0, 0, 0, 0}}},
      // Rows beyond the bitmap's height: not read from past the work buffer.
      {"type 2 more rows than the bitmap",
       2,
       {0x80, 0xFF, 0x46},
       4096,
       3,
       1,
       {{0x46, 0x46, 0x46, 0x46}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"type 2 negative bitmap height",
       2,
       {0x80, 0xFF, 0x46},
       4096,
       2,
       -1,
       {{0, 0, 0, 0}, {0, 0, 0, 0}}},
      // More output than the work buffer holds: decoding stops at its end.
      {"type 2 decodes too much",
       2,
       {0x80, 0xFF, 0x46, 0x80, 0xFF, 0x47},
       4096,
       2,
       2,
       {{0x46, 0x46, 0x46, 0x46}, {0x46, 0x46, 0x46, 0x46}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    prepare(rasterFile(c.type, 0, {}, c.data), 4, c.height, 8, 4);
    bitmap.height = c.bitmapHeight;
    request.readBufferSize = c.readBufferSize;
    ASSERT_EQ(run(), FLT_SUCCESS);
    EXPECT_EQ(rowBytes(), c.want);
    if (c.type == 2) {
      const int64_t rows = c.bitmapHeight > 0 ? c.bitmapHeight : 0;
      EXPECT_EQ(allocSizes(), (std::vector<int64_t>{c.readBufferSize, 4 * rows, 4}));
    }
  }
}

// ---- The exact host calls --------------------------------------------------

std::vector<std::string> callLog() {
  std::vector<std::string> out;
  for (const Call& c : ScriptedKernel::instance().calls()) out.push_back(c.str());
  return out;
}

TEST_F(LoadTest, HostCallsOfAPlainFile) {
  // 8-bit, 3 x 2, no map, 8 data bytes: not 6, so rows of 4 bytes.
  prepare(rasterFile(1, 0, {}, iota(8, 1)), 3, 2, 8, 4);
  request.readBufferSize = 5;
  kernel().setNextHandle(0);  // 0 is a valid handle
  ASSERT_EQ(run(), FLT_SUCCESS);
  const std::vector<std::string> want = {
      "open(in.ras, 0x8000, 0x100) = 0",
      "seek(0, 0, 2) = 40",  // file size
      "seek(0, 22, 0) = 22",
      "read(0, 10) = 10",     // header bytes 22 to 31
      "seek(0, 0, 1) = 32",   // passing over a map of 0 bytes
      "seek(0, 0, 1) = 32",   // row stride: the data start,
      "seek(0, 0, 2) = 40",   // the end,
      "seek(0, 32, 0) = 32",  // and back
      "setPalette(256) = 1",
      "alloc(5) = 1",        // read buffer
      "seek(0, 0, 1) = 32",  // data start
      "read(0, 5) = 5",
      "alloc(4) = 1",    // row buffer
      "read(0, 5) = 3",  // row 1 takes the fifth byte: at once the next block
      "free() = 1",
      "free() = 1",
      "close(0) = 0",
  };
  EXPECT_EQ(callLog(), want);
  EXPECT_EQ(rowBytes(), (std::vector<Bytes>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
}

TEST_F(LoadTest, HostCallsOfATypeTwoFile) {
  // 8-bit, 3 x 2 (rows of 4), a 6-byte map, a stream of 6 bytes for 7 pixels.
  const Bytes map = {1, 2, 3, 4, 5, 6};
  prepare(rasterFile(2, 1, map, {0x80, 0x03, 0x41, 0x42, 0x43, 0x44}), 3, 2, 8, 4);
  request.readBufferSize = 5;
  ASSERT_EQ(run(), FLT_SUCCESS);
  const std::vector<std::string> want = {
      "open(in.ras, 0x8000, 0x100) = 3",
      "seek(3, 0, 2) = 44",
      "seek(3, 22, 0) = 22",
      "read(3, 10) = 10",
      "read(3, 6) = 6",  // the map
      "setPalette(2) = 1",
      "alloc(5) = 1",
      "seek(3, 0, 1) = 38",
      "read(3, 5) = 5",
      "alloc(8) = 1",    // work buffer: 4 x the bitmap's 2 rows
      "read(3, 5) = 1",  // the fifth stream byte used up the block
      "alloc(4) = 1",
      "free() = 1",
      "free() = 1",
      "free() = 1",
      "close(3) = 0",
  };
  EXPECT_EQ(callLog(), want);
  // Released: the work buffer, the row buffer, the read buffer.
  std::vector<int64_t> freed;
  for (const Call& c : kernel().callsOf(Op::Free)) freed.push_back(c.a);
  EXPECT_EQ(freed, (std::vector<int64_t>{8, 4, 5}));
  EXPECT_EQ(rowBytes(), (std::vector<Bytes>{{0x41, 0x41, 0x41, 0x41}, {0x42, 0x43, 0x44, 0}}));
  EXPECT_EQ(kernel().callsOf(Op::SetPalette)[0].data, (Bytes{5, 3, 1, 0, 6, 4, 2, 0}));
}

TEST_F(LoadTest, HostCallsOfALongMap) {
  // 1000 bytes: n = 333; planes at 32, 365 and 698; pixel data at 1032.
  const Bytes map = planarMap(distinctColours(333), 1);
  ASSERT_EQ(load(rasterFile(1, 1, map, {9, 9}), 2, 1, 8, 2), FLT_SUCCESS);
  const std::vector<std::string> want = {
      "open(in.ras, 0x8000, 0x100) = 3",
      "seek(3, 0, 2) = 1034",
      "seek(3, 22, 0) = 22",
      "read(3, 10) = 10",
      "read(3, 256) = 256",
      "seek(3, 365, 0) = 365",
      "read(3, 256) = 256",
      "seek(3, 698, 0) = 698",
      "read(3, 256) = 256",
      "seek(3, 1032, 0) = 1032",
      "seek(3, 0, 1) = 1032",
      "seek(3, 0, 2) = 1034",
      "seek(3, 1032, 0) = 1032",
      "setPalette(256) = 1",
      "alloc(4096) = 1",
      "seek(3, 0, 1) = 1032",
      "read(3, 4096) = 2",
      "alloc(2) = 1",
      "free() = 1",
      "free() = 1",
      "close(3) = 0",
  };
  EXPECT_EQ(callLog(), want);
}

// ---- Hardening: sizes and positions ----------------------------------------

TEST_F(LoadTest, BuffersUpToThirtyTwoBitsAreAskedForAndNoLarger) {
  // A block hostAlloc can be given a size for is asked of the host (the
  // scripted kernel refuses the large ones, as a host out of memory does); a
  // larger one is refused without calling it.
  struct Case {
    const char* name;
    uint32_t type;
    int32_t width, height, depth, bitmapHeight;
    size_t dataBytes;
    std::vector<int64_t> wantSizes;  // the read buffer first
  };
  const Case cases[] = {
      {"row of 8 GiB", 1, 0x7FFFFFFF, 1, 32, 1, 16, {4096}},
      {"row of 8 GiB, type 2, no bitmap rows", 2, 0x7FFFFFFF, 1, 32, 0, 16, {4096, 0}},
      {"work buffer of 4 GiB", 2, 65536, 65536, 8, 65536, 16, {4096}},
      {"work buffer of 2^61 bytes", 2, 0x7FFFFFFF, 0x7FFFFFFF, 32, 0x7FFFFFFF, 16, {4096}},
      {"row of 2^31 bytes", 1, 1 << 29, 1, 32, 1, 16, {4096, int64_t(1) << 31}},
      {"work buffer of 2^31 bytes", 2, 32768, 65536, 8, 65536, 16, {4096, int64_t(1) << 31}},
      // No rows and no data: the rows are taken as unpadded, 3 x 1431655765.
      {"row of 2^32 - 1 bytes", 1, 1431655765, 0, 24, 0, 0, {4096, 4294967295}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    prepare(rasterFile(c.type, 0, {}, iota(c.dataBytes)), c.width, c.height, c.depth, 0);
    bitmap.height = c.bitmapHeight;
    EXPECT_EQ(run(), FLT_ERR_NOMEM);
    EXPECT_EQ(allocSizes(), c.wantSizes);
  }
}

TEST_F(LoadTest, AbsurdFormatRecordsStayInBounds) {
  struct Case {
    const char* name;
    uint32_t type;
    int32_t width, height, depth;
    int32_t want;
    size_t rows;
  };
  const Case cases[] = {
      {"negative width", 1, -5, 2, 8, FLT_SUCCESS, 2},
      {"negative width, type 2", 2, -5, 2, 8, FLT_SUCCESS, 2},
      {"minimum width", 1, INT32_MIN, 2, 24, FLT_SUCCESS, 2},
      {"negative height", 1, 4, -3, 8, FLT_SUCCESS, 0},
      {"minimum height, type 2", 2, 4, INT32_MIN, 8, FLT_SUCCESS, 0},
      {"negative depth", 1, 4, 2, -8, FLT_ERR_FORMAT, 0},
      {"huge depth", 1, 4, 2, 0x7FFFFFFF, FLT_ERR_FORMAT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    prepare(rasterFile(c.type, 0, {}, iota(16)), c.width, c.height, c.depth, 0);
    bitmap.bitsPerPixel = 8;
    EXPECT_EQ(run(), c.want);
    EXPECT_EQ(recorder.rows.size(), c.rows);
  }
}

TEST_F(LoadTest, NegativeSeekPositions) {
  // A plain file without a map makes these seeks: 1 the file size, 2 to the
  // header tail, 3 passing over the map, 4 and 5 the data start and the end
  // for the row stride, 6 back to the data start, 7 the data start.
  struct Case {
    const char* name;
    Bytes file;
    int nth;
    int32_t want;
  };
  const Bytes plain = rasterFile(1, 0, {}, iota(8, 1));
  const Bytes longMap = rasterFile(1, 1, planarMap(distinctColours(300)), iota(8, 1));
  const Case cases[] = {
      {"file size", plain, 1, FLT_ERR_READ},
      {"to the header tail (only positions)", plain, 2, FLT_SUCCESS},
      {"map pass-over", plain, 3, FLT_ERR_READ},
      {"stride: data start", plain, 4, FLT_ERR_READ},
      {"stride: end", plain, 5, FLT_ERR_READ},
      {"stride: back (only positions)", plain, 6, FLT_SUCCESS},
      {"data start", plain, 7, FLT_ERR_READ},
      {"long map: green plane", longMap, 3, FLT_ERR_READ},
      {"long map: pass-over", longMap, 5, FLT_ERR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    prepare(c.file, 4, 2, 8, 4);
    kernel().addFault({Op::Seek, c.nth, false, FaultKind::kValue, -1});  // moves, says -1
    EXPECT_EQ(run(), c.want);
    if (c.want == FLT_SUCCESS) {
      EXPECT_EQ(rowBytes(), (std::vector<Bytes>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    }
  }
}

TEST_F(LoadTest, MapsThatEndAtOrPastTheEndOfTheFile) {
  // No pixel data: a map that ends exactly where the file does is whole.
  struct Case {
    const char* name;
    uint32_t type, mapType;
    Bytes map;
    size_t cut;  // bytes taken off the end of the file
    int32_t want;
  };
  const Bytes longMap = planarMap(distinctColours(300));
  const Case cases[] = {
      {"long map, whole", 1, 1, longMap, 0, FLT_SUCCESS},
      // The three planes' first 256 colours are there; the map is not.
      {"long map, one byte short", 1, 1, longMap, 1, FLT_ERR_READ},
      {"map passed over, whole", 1, 0, iota(9), 0, FLT_SUCCESS},
      {"map passed over, one byte short", 1, 0, iota(9), 1, FLT_ERR_READ},
      {"raw map passed over, whole, type 2", 2, 2, iota(6), 0, FLT_SUCCESS},
      {"raw map passed over, one byte short, type 2", 2, 2, iota(6), 1, FLT_ERR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Bytes file = rasterFile(c.type, c.mapType, c.map, {});
    file.resize(file.size() - c.cut);
    EXPECT_EQ(load(file, 4, 1, 8, 4), c.want);
    EXPECT_EQ(bitmapUntouched(), c.want != FLT_SUCCESS);
    const std::vector<Bytes> rows =
        c.want == FLT_SUCCESS ? std::vector<Bytes>{Bytes(4, 0)} : std::vector<Bytes>{};
    EXPECT_EQ(rowBytes(), rows);
  }
}

}  // namespace
