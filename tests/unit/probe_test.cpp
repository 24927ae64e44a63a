// SPDX-License-Identifier: MIT
// fltInfo: the test order, the fields and formulas, the bytes it leaves alone
// and the exact host calls.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "rasflt/rasflt.h"
#include "tests/testkit/host_doubles.h"
#include "tests/testkit/raster_file.h"
#include "tests/testkit/scripted_kernel.h"

using testkit::Op;
using testkit::RasterFile;
using testkit::ScriptedKernel;

namespace {

// Cases run through probe(), which registers the bytes as in.ras, opens that file on the scripted
// kernel and passes the handle to fltInfo with info_ as the record to fill. info_ starts as 0xEE
// throughout, so a byte that still reads 0xEE afterwards shows no sign of a write. Tests driven by
// a table call SetUp() again for each row, because the framework runs it only once per test.
class ProbeTest : public ::testing::Test {
 protected:
  // The handle is the host's: the test closes it before the next case, and
  // the kit fails a case that leaves anything else behind.
  void SetUp() override {
    closeHandle();
    kernel().reset();
    memset(&info_, 0xEE, sizeof info_);
  }
  void TearDown() override { closeHandle(); }
  void closeHandle() {
    // A negative handle means nothing is open, so SetUp() before the first probe and TearDown()
    // after a probe that never ran both do nothing here.
    if (handle_ >= 0) (void)kernel().close(handle_);
    handle_ = -1;
  }
  static ScriptedKernel& kernel() { return ScriptedKernel::instance(); }

  // Serves `bytes` as an open file and probes it.
  int32_t probe(const std::vector<unsigned char>& bytes) {
    kernel().addFile("in.ras", bytes);
    handle_ = kernel().open("in.ras", HOST_O_BINARY, HOST_S_IREAD);
    FltProbeRequest request = testkit::probeRequest(handle_, &info_);
    return fltInfo(&request);
  }

  FltFormatInfo info_;
  int32_t handle_ = -1;
};

TEST_F(ProbeTest, NullRequest) {
  EXPECT_EQ(fltInfo(nullptr), FLT_ERR_NULL);
  EXPECT_TRUE(kernel().calls().empty());
}

TEST_F(ProbeTest, NullFormatInfoIsRefusedBeforeAnyCall) {
  FltProbeRequest request{};
  request.fileHandle = 3;
  request.formatInfo = nullptr;
  EXPECT_EQ(fltInfo(&request), FLT_ERR_NULL);
  EXPECT_TRUE(kernel().calls().empty());
}

TEST_F(ProbeTest, FailuresLeaveTheRecordUntouched) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    int32_t want;
  };
  std::vector<unsigned char> reversed = RasterFile().magic(0x956AA659).bytes();
  // The probe asks for 30 bytes, so a file cut to 30 is the shortest that passes and one of 29 is
  // refused as a short read, although both start with a good magic.
  std::vector<unsigned char> exact30 = RasterFile().width(5).bytes();
  exact30.resize(30);
  std::vector<unsigned char> short29 = exact30;
  short29.resize(29);
  // Read from its last byte to its first, 0x956AA659 is 59 A6 6A 95; this value differs from that
  // only in the last byte, 96 for 95, so a check that stopped after three bytes would let it
  // through.
  std::vector<unsigned char> badLast = RasterFile().magic(0x59A66A96).bytes();
  const Case cases[] = {
      {"empty file", {}, FLT_ERR_READ},
      {"29 bytes", short29, FLT_ERR_READ},
      {"reversed magic", reversed, FLT_ERR_FORMAT},
      {"last magic byte wrong", badLast, FLT_ERR_FORMAT},
      {"exactly 30 bytes", exact30, FLT_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FltFormatInfo before;
    // The copy is taken after the refill and compared as raw bytes, so a failed probe may not
    // change even padding or fields it would normally leave alone.
    memcpy(&before, &info_, sizeof before);
    EXPECT_EQ(probe(c.bytes), c.want);
    if (c.want != FLT_SUCCESS) {
      EXPECT_EQ(memcmp(&before, &info_, sizeof before), 0);
    }
  }
}

TEST_F(ProbeTest, ReadFaultGivesReadError) {
  // The file is complete; only the first read call fails, so the status comes from the call's
  // result and not from the file's size.
  kernel().addFault({Op::Read, 1});
  EXPECT_EQ(probe(RasterFile().width(1).bytes()), FLT_ERR_READ);
}

TEST_F(ProbeTest, MakesExactlyOneSeekAndOneRead) {
  ASSERT_EQ(probe(RasterFile().width(640).height(480).depth(8).type(1).bytes()), FLT_SUCCESS);
  const auto& calls = kernel().calls();
  ASSERT_EQ(calls.size(), 3u);  // the test's own open, then the probe
  EXPECT_EQ(calls[1].op, Op::Seek);
  EXPECT_EQ(calls[1].handle, handle_);
  EXPECT_EQ(calls[1].a, 0);
  EXPECT_EQ(calls[1].b, HOST_SEEK_SET);
  EXPECT_EQ(calls[2].op, Op::Read);
  EXPECT_EQ(calls[2].a, 30);
  EXPECT_EQ(kernel().openHandles(), 1);  // the handle stays the host's
}

TEST_F(ProbeTest, FieldsAndFormulas) {
  struct Case {
    uint32_t width, height, depth, type;
    int32_t wantWidth, wantHeight, wantDepth;
    uint32_t wantSize;
    const char* wantName;
    int32_t wantDeep;
  };
  // The expected size is the row rounded up to 32 bits, times the height: 3 pixels at 24 bits are
  // 72 bits, stored as 12 bytes, and two rows make 24. Deep colour starts above 8 bits, hence the
  // row at 9. Only the low 16 bits of width and type count: 0x00010002 is type 2, while 0x0102
  // stays 258 and gets "None".
  const Case cases[] = {
      {640, 480, 8, 1, 640, 480, 8, 307200, "None", 0},
      {1, 1, 1, 0, 1, 1, 1, 4, "None", 0},
      {3, 2, 24, 3, 3, 2, 24, 24, "None", 1},
      {0x00010010, 1, 8, 2, 16, 1, 8, 16, "Run Length", 0},  // high half ignored
      {2, 2, 9, 0x00010002, 2, 2, 9, 8, "Run Length", 1},
      {2, 2, 16, 0x00000102, 2, 2, 16, 8, "None", 1},  // type 258
      {2, 2, 32, 4, 2, 2, 32, 16, "Embedded TIFF", 1},
      {2, 2, 8, 5, 2, 2, 8, 8, "Embedded IFF", 0},
      {2, 2, 8, 0xFFFF, 2, 2, 8, 8, "None", 0},
      {0, 5, 8, 1, 0, 5, 8, 0, "None", 0},
      {5, 0, 8, 1, 5, 0, 8, 0, "None", 0},
      {5, 5, 0, 1, 5, 5, 0, 0, "None", 0},
      // 65535 x 65535 x 32 bits does not fit 32 bits: only the low half is kept.
      {65535, 65535, 32, 1, 65535, 65535, 32, 65535u * 4u * 65535u, "None", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                 std::to_string(c.depth) + " type " + std::to_string(c.type));
    SetUp();
    ASSERT_EQ(
        probe(RasterFile().width(c.width).height(c.height).depth(c.depth).type(c.type).bytes()),
        FLT_SUCCESS);
    EXPECT_EQ(info_.formatCode, FLT_FORMAT_RASTER);
    EXPECT_EQ(info_.width, c.wantWidth);
    EXPECT_EQ(info_.height, c.wantHeight);
    EXPECT_EQ(info_.bitsPerPixel, c.wantDepth);
    EXPECT_EQ(info_.imageSize, c.wantSize);
    EXPECT_STREQ(info_.compressionName, c.wantName);
    EXPECT_EQ(info_.deepColor, c.wantDeep);
  }
}

TEST_F(ProbeTest, LeavesTheHostBytesAlone) {
  ASSERT_EQ(probe(RasterFile().width(7).height(3).depth(8).type(2).bytes()), FLT_SUCCESS);
  // The record is viewed as bytes because the rule is about offsets: whatever lies between the
  // filled fields must survive as well.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&info_);
  for (size_t i = 4; i < 20; ++i) EXPECT_EQ(p[i], 0xEE) << "byte " << i;
  for (size_t i = 32; i < 36; ++i) EXPECT_EQ(p[i], 0xEE) << "byte " << i;
  // "Run Length" and its zero take 11 bytes; the rest of the name is the host's.
  for (size_t i = 40 + 11; i < 64; ++i) EXPECT_EQ(p[i], 0xEE) << "byte " << i;
}

}  // namespace
