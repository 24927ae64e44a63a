// SPDX-License-Identifier: MIT
// The public header's helpers against the module itself: fltLoadRowStride
// gives the bytes of the row buffer fltLoad hands out, for every way a file
// stores its rows, and fltStatusText names every status.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "rasflt/hostkern.h"
#include "rasflt/rasflt.h"
#include "tests/testkit/host_doubles.h"
#include "tests/testkit/raster_file.h"
#include "tests/testkit/scripted_kernel.h"

namespace {

using testkit::Bytes;
using testkit::Op;
using testkit::ScriptedKernel;

// One way of storing rows: the header fields, the bytes of pixel data behind the map, and the row
// length in bytes that both the helper and the loader must arrive at.
struct StrideCase {
  const char* what;
  uint32_t type, mapType, mapLength;
  int32_t depth, width, height;
  size_t dataBytes;
  uint32_t want;
};

class HeaderHelpersTest : public ::testing::Test, public testkit::LoadCase {
 protected:
  void SetUp() override { ScriptedKernel::instance().reset(); }
};

// Asks fltLoadRowStride for the stride from what a host can learn by probing the file, then loads
// the same file and compares that number with the row buffer the loader allocates and with the
// bytes of each row.
TEST_F(HeaderHelpersTest, LoadRowStrideIsTheRowTheModuleHandsOut) {
  // Plain rows are unpadded only when the data is exactly height times the row bytes. For 8 bits,
  // 3 x 2, 6 bytes of data give a stride of 3, while 7, 8 or 9 give the even stride 4. With no
  // rows and no data, 0 equals 5 x 0, so the stride stays 5.
  const StrideCase cases[] = {
      {"plain, rows without fill bytes", 1, 0, 0, 8, 3, 2, 6, 3},
      {"plain, rows with fill bytes", 1, 0, 0, 8, 3, 2, 8, 4},
      {"plain, data short of either", 1, 0, 0, 8, 3, 2, 7, 4},
      {"plain, trailing bytes", 1, 0, 0, 8, 3, 2, 9, 4},
      {"even rows either way", 1, 0, 0, 1, 9, 3, 6, 2},
      {"a colour map before the data", 1, 1, 6, 24, 1, 2, 6, 3},
      {"a raw map passed over", 1, 2, 4, 4, 5, 2, 6, 3},
      {"type 3", 3, 0, 0, 24, 1, 2, 6, 3},
      {"old type 0", 0, 0, 0, 32, 1, 3, 12, 4},
      {"byte-encoded: always even", 2, 0, 0, 8, 3, 2, 6, 4},
      {"no rows", 1, 0, 0, 8, 5, 0, 0, 5},
  };
  for (const StrideCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    *static_cast<testkit::LoadCase*>(this) = testkit::LoadCase();
    Bytes data(c.dataBytes);
    // Counting from 1 keeps zero out of the data, so a zero in a row can only be fill.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i + 1);
    const Bytes file = testkit::RasterFile()
                           .width(static_cast<uint32_t>(c.width))
                           .height(static_cast<uint32_t>(c.height))
                           .depth(static_cast<uint32_t>(c.depth))
                           .type(c.type)
                           .mapType(c.mapType)
                           .mapLength(c.mapLength)
                           .map(Bytes(c.mapLength, 0x11))
                           .data(data)
                           .bytes();
    // The row recorder copies the rows at the helper's length (a shorter
    // buffer fails under the sanitizers).
    const uint32_t stride = [&] {
      prepare(file, c.width, c.height, c.depth, 0);
      const int32_t handle = hostOpen("in.ras", HOST_O_BINARY, HOST_S_IREAD);
      FltProbeRequest probe = testkit::probeRequest(handle, &info);
      EXPECT_EQ(fltInfo(&probe), FLT_SUCCESS);
      // Taking the size leaves the position at the end of the file, so the next read needs an
      // absolute seek.
      const int32_t size = hostSeek(handle, 0, HOST_SEEK_END);
      unsigned char mapField[2] = {};
      // Bytes 30 and 31 are the low half of the map length, high byte first.
      EXPECT_EQ(hostSeek(handle, 30, HOST_SEEK_SET), 30);
      EXPECT_EQ(hostRead(handle, mapField, 2), 2);
      hostClose(handle);
      return fltLoadRowStride(&info, size, static_cast<uint32_t>(mapField[0] << 8 | mapField[1]));
    }();
    EXPECT_EQ(stride, c.want);
    recorder.rowLength = stride;
    // Drops the calls made while probing, so the allocations looked at below are the load's alone.
    // The file has to be added again after it.
    ScriptedKernel::instance().reset();
    ScriptedKernel::instance().addFile("in.ras", file);
    ASSERT_EQ(run(), FLT_SUCCESS);
    const auto allocs = ScriptedKernel::instance().callsOf(Op::Alloc);
    ASSERT_FALSE(allocs.empty());
    EXPECT_EQ(allocs.back().a, int64_t{stride});  // the row buffer, last taken
    // Type 2 rows come out of the decoder, so they are not compared with the file's raw bytes.
    if (c.type != 2) {
      const std::vector<Bytes> rows = recorder.rowBytes();
      ASSERT_EQ(rows.size(), static_cast<size_t>(c.height));
      for (size_t i = 0; i < rows.size(); ++i) {
        // Rows follow the 32-byte header and the map: with a 6-byte map and stride 3, row 1 starts
        // at 41.
        const size_t at = 32 + c.mapLength + i * stride;
        Bytes want(stride, 0);  // zeros past the end of the data
        // With 7 data bytes and stride 4 the file ends at 39, so row 1, from 36, keeps a zero as
        // its last byte.
        for (size_t k = 0; k < stride && at + k < file.size(); ++k) want[k] = file[at + k];
        EXPECT_EQ(rows[i], want) << "row " << i;
      }
    }
  }
}

TEST(HeaderHelpers, RowBytesAndStride) {
  // Bits round up to whole bytes, then to an even count: 17 pixels of 1 bit take 3 bytes and a
  // stride of 4. Depths 2 and 16 and widths outside 1 to 65535 give 0 for both.
  struct {
    int32_t depth, width;
    uint32_t bytes, stride;
  } const cases[] = {
      {1, 1, 1, 2},  {1, 16, 2, 2}, {1, 17, 3, 4}, {4, 3, 2, 2},     {4, 5, 3, 4},
      {8, 7, 7, 8},  {24, 1, 3, 4}, {24, 2, 6, 6}, {32, 3, 12, 12},  {32, 65535, 262140, 262140},
      {16, 4, 0, 0}, {8, 0, 0, 0},  {8, -1, 0, 0}, {8, 65536, 0, 0}, {2, 8, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fltRowBytes(c.depth, c.width), c.bytes) << c.depth << " bits, width " << c.width;
    EXPECT_EQ(fltRowStride(c.depth, c.width), c.stride) << c.depth << " bits, width " << c.width;
  }
}

TEST(HeaderHelpers, StatusTextNamesEveryStatus) {
  const int32_t statuses[] = {FLT_SUCCESS,  FLT_ERR_NOMEM,  FLT_ERR_WRITE,
                              FLT_ERR_READ, FLT_ERR_FORMAT, FLT_ERR_OPEN,
                              FLT_ERR_NULL, FLT_ERR_CREATE, FLT_ERR_BPP};
  // Equal texts collapse in the set, so its size matches the list only if each status has its own.
  std::set<std::string> texts;
  for (int32_t s : statuses) texts.insert(fltStatusText(s));
  EXPECT_EQ(texts.size(), sizeof statuses / sizeof statuses[0]);
  // A callback can end a load with any value, so 0 and the other values that are no status share
  // one text.
  const std::string callback = fltStatusText(0);
  EXPECT_EQ(texts.count(callback), 0u);
  for (int32_t s : {2, -2, -100, 7}) EXPECT_EQ(fltStatusText(s), callback) << s;
}

}  // namespace
