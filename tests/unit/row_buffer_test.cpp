// SPDX-License-Identifier: MIT
// The row a load hands to its callback is the host's to write into during
// the call (rasflt.h promises it): a host that overwrites every byte of each
// row still gets every later row as the file holds it, in plain files read
// through a buffer smaller than a row and in byte-encoded ones whose runs
// cross from row to row.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "rasflt/rasflt.h"
#include "tests/testkit/host_doubles.h"
#include "tests/testkit/raster_file.h"
#include "tests/testkit/reference_codec.h"
#include "tests/testkit/scripted_kernel.h"

namespace {

using testkit::Bytes;

// Records the row as the recorder does, then overwrites all of it.
int32_t FLT_CALL recordAndScribble(FltFormatInfo* info, FltBitmap* bitmap, unsigned char* row,
                                   int32_t flags, int32_t index, int32_t count, FltHostValue data) {
  const int32_t result = testkit::RowRecorder::onRow(info, bitmap, row, flags, index, count, data);
  memset(row, 0xA5, reinterpret_cast<testkit::RowRecorder*>(data)->rowLength);
  return result;
}

struct ScribbleCase {
  const char* name;
  uint32_t type;           // 1 plain, 2 byte-encoded
  int32_t readBufferSize;  // below a row: rows straddle refills
};

class RowBufferTest : public ::testing::TestWithParam<ScribbleCase> {};

TEST_P(RowBufferTest, RowsWrittenOverByTheHostDoNotReachLaterRows) {
  const ScribbleCase& c = GetParam();
  constexpr int32_t kWidth = 6, kHeight = 6;  // 8 bits: rows of 6 bytes
  // Runs that cross rows (a run of 9 sevens starts in row 0), single bytes
  // and an escape byte: a loader that took anything back from the row
  // buffer would show it in the rows that follow.
  const Bytes pixels = {7, 7, 7, 7, 7, 7, 7, 7, 7, 1, 2, 3, 0x80, 4, 4, 4, 4, 4,
                        9, 8, 9, 8, 0, 0, 0, 0, 0, 0, 0, 5, 5,    5, 5, 5, 5, 5};
  const Bytes data = c.type == 2 ? testkit::referenceEncode(pixels) : pixels;
  const Bytes file = testkit::RasterFile()
                         .width(kWidth)
                         .height(kHeight)
                         .depth(8)
                         .type(c.type)
                         .mapType(0)
                         .mapLength(0)
                         .data(data)
                         .bytes();
  testkit::ScriptedKernel::instance().reset();
  testkit::LoadCase load;
  load.prepare(file, kWidth, kHeight, 8, kWidth);
  load.request.rowCallback = recordAndScribble;
  load.request.readBufferSize = c.readBufferSize;
  ASSERT_EQ(load.run(), FLT_SUCCESS);
  const std::vector<Bytes> rows = load.recorder.rowBytes();
  ASSERT_EQ(rows.size(), size_t{kHeight});
  for (int32_t y = 0; y < kHeight; ++y) {
    const Bytes want(pixels.begin() + y * kWidth, pixels.begin() + (y + 1) * kWidth);
    EXPECT_EQ(rows[y], want) << c.name << ", row " << y;
  }
  EXPECT_EQ(testkit::ScriptedKernel::instance().problems(), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, RowBufferTest,
                         ::testing::Values(ScribbleCase{"plain, 4-byte reads", 1, 4},
                                           ScribbleCase{"plain, one read", 1, 4096},
                                           ScribbleCase{"byte-encoded, 3-byte reads", 2, 3},
                                           ScribbleCase{"byte-encoded, one read", 2, 4096}),
                         [](const ::testing::TestParamInfo<ScribbleCase>& info) {
                           return std::string(info.param.type == 1 ? "Plain" : "Encoded") +
                                  (info.param.readBufferSize < 100 ? "SmallReads" : "OneRead");
                         });

}  // namespace
