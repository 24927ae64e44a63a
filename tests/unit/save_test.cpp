// SPDX-License-Identifier: MIT
// fltSave against the scripted kernel: header, colour map and rows byte by
// byte, the row walk, the writes, the conversion callbacks and their
// arguments, every failure with what it gives back, and the refusals made
// before the file is created (the sweep of every kernel fault is in
// fault_sweep_test.cpp).
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "rasflt/hostkern.h"
#include "rasflt/rasflt.h"
#include "raster/byterun.h"
#include "tests/testkit/host_doubles.h"
#include "tests/testkit/raster_file.h"
#include "tests/testkit/scripted_kernel.h"

using testkit::Fault;
using testkit::FaultKind;
using testkit::kTypeEncoded;
using testkit::kTypeStandard;
using testkit::lengthField;
using testkit::Op;
using testkit::RasterFile;
using testkit::SaveHost;
using testkit::ScriptedKernel;

namespace {

using testkit::Bytes;

ScriptedKernel& kernel() { return ScriptedKernel::instance(); }

// Byte counts as asked for, in call order, not as returned. A write of zero bytes still adds an
// entry.
std::vector<int64_t> writeSizes() {
  std::vector<int64_t> out;
  for (const auto& c : kernel().callsOf(Op::Write)) out.push_back(c.a);
  return out;
}

// Sizes as asked for, in call order. A refused request is listed too, which lets a test see how
// far a save got before it ran out of memory.
std::vector<int64_t> allocSizes() {
  std::vector<int64_t> out;
  for (const auto& c : kernel().callsOf(Op::Alloc)) out.push_back(c.a);
  return out;
}

// The expected header, field by field.
Bytes header(uint32_t width, uint32_t height, uint32_t depth, uint32_t length, uint32_t type,
             uint32_t mapType, uint32_t mapLength) {
  // Built by RasterFile and not by the code under test. Fields that are not set here, such as the
  // magic, keep that builder's defaults.
  Bytes h = RasterFile()
                .width(width)
                .height(height)
                .depth(depth)
                .length(length)
                .type(type)
                .mapType(mapType)
                .mapLength(mapLength)
                .bytes();
  return h;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Expands an encoded stream to exactly `size` bytes. A stream that yields fewer fails the count
// check and leaves 0xCD in the tail, so the caller's comparison shows where the data stopped.
Bytes decode(const Bytes& stream, size_t size) {
  Bytes out(size, 0xCD);
  rasflt::MemorySource source(stream.data(), stream.size());
  const uint32_t n = rasflt::decodeByteRuns(source, static_cast<uint32_t>(stream.size()),
                                            out.data(), static_cast<uint32_t>(size));
  EXPECT_EQ(n, size);
  return out;
}

// A test builds a SaveHost, which holds the request, the source bitmap and the callbacks and
// records each callback; it then changes what the case needs and calls save(). The results are
// read from three places: the status, the host's records, and the kernel's call log and its
// out.ras. Loops call SetUp() for each row, since the log, the files and the planned faults all
// live in the one shared kernel.
class SaveTest : public ::testing::Test {
 protected:
  // Each case starts afresh; the kit fails it when the one before leaked.
  void SetUp() override { kernel().reset(); }
  static const Bytes& file() { return kernel().file("out.ras"); }
};

// ---- The file, byte by byte ------------------------------------------------

TEST_F(SaveTest, HeaderMapAndRowsByDepth) {
  // ras_length (type 1) is the stored pixel data: rowStride x rows, fill
  // bytes included; on type 2 it is the encoded stream's length.
  struct Case {
    int32_t bpp, width, height, colors;
    uint32_t length, mapType, mapLength, rowStride;
    size_t fileSize;
  };
  // Rows are padded to an even number of bytes: 3 pixels at 24 bits take 9 bytes and are stored as
  // 10. The file size is 32 plus the map plus the pixel data, so 10x3 at 1 bit with two colours
  // gives 32 + 6 + 6 = 44.
  const Case cases[] = {
      {1, 10, 3, 2, 6, 1, 6, 2, 44},    {8, 5, 2, 256, 12, 1, 768, 6, 812},
      {4, 7, 5, 16, 20, 1, 48, 4, 100}, {24, 3, 1, 0, 10, 0, 0, 10, 42},
      {32, 3, 2, 5, 24, 0, 0, 12, 56},  // no map at 32 bits, whatever colorCount says
      {8, 3, 2, 0, 8, 0, 0, 4, 40},     // no colours: map type 0, no map
      {1, 10, 3, 0, 6, 0, 0, 2, 38},    // black and white without a map
      {4, 3, 1, 0, 2, 0, 0, 2, 34},     {8, 640, 480, 256, 307200, 1, 768, 640, 308000},
  };
  for (const Case& c : cases) {
    for (int32_t type : {kTypeStandard, kTypeEncoded}) {
      SCOPED_TRACE(std::to_string(c.bpp) + " bpp, " + std::to_string(c.width) + "x" +
                   std::to_string(c.height) + ", type " + std::to_string(type));
      SetUp();
      SaveHost host(c.bpp, c.width, c.height, c.colors, type);
      // Checks the double's own row size against the table first, so that a wrong expectation is
      // not mistaken for a wrong file.
      ASSERT_EQ(host.stride, static_cast<int32_t>(c.rowStride));
      ASSERT_EQ(host.save(), FLT_SUCCESS);
      const size_t mapSize = c.mapType == 1 ? c.mapLength : 0;
      // The length of an encoded stream depends on the pixels, so it is taken from the file
      // itself: all that follows the header and the map.
      const uint32_t length =
          type == kTypeStandard ? c.length : static_cast<uint32_t>(file().size() - 32 - mapSize);
      const Bytes head = concat({header(c.width, c.height, c.bpp, length,
                                        type == kTypeEncoded ? 2 : 1, c.mapType, c.mapLength),
                                 c.mapType == 1 ? host.planarMap() : Bytes()});
      if (type == kTypeStandard) {
        EXPECT_EQ(file().size(), c.fileSize);
        EXPECT_EQ(file(), concat({head, host.rowsInWalkOrder()}));
      } else {
        // Must stop the test on failure, because the iterators below would otherwise run past the
        // end of a short file.
        ASSERT_GE(file().size(), head.size());
        EXPECT_EQ(Bytes(file().begin(), file().begin() + head.size()), head);
        // Header and map have the same size for both types, so the standard file's size less that
        // head is the number of bytes the stream must expand to.
        EXPECT_EQ(
            decode(Bytes(file().begin() + head.size(), file().end()), c.fileSize - head.size()),
            host.rowsInWalkOrder());
      }
    }
  }
}

TEST_F(SaveTest, ColourMapIsPlanarRedsGreensBlues) {
  SaveHost host(8, 2, 1, 3);
  // Entries start 8 bytes into the palette block. The fourth byte of each, 9 here, must not reach
  // the file: the map is the three reds 3 6 10, then the greens, then the blues, 9 bytes in all.
  const unsigned char entries[3][4] = {{1, 2, 3, 9}, {4, 5, 6, 9}, {7, 8, 10, 9}};  // B G R x
  memcpy(host.paletteBytes.data() + 8, entries, sizeof entries);
  ASSERT_EQ(host.save(), FLT_SUCCESS);
  const Bytes want = {3, 6, 10, 2, 5, 8, 1, 4, 7};
  ASSERT_GE(file().size(), 41u);
  EXPECT_EQ(Bytes(file().begin() + 32, file().begin() + 41), want);
}

TEST_F(SaveTest, LargestColourMapFillsTheOutputBuffer) {
  // 10912 colours: 32 + 3 * 10912 = 32768 bytes of header and map; ras_maplength 32736.
  SaveHost host(8, 4, 2, 10912);
  ASSERT_EQ(host.save(), FLT_SUCCESS);
  // Header and map fill the buffer before any row is added, so they go out alone and the two rows
  // of 4 bytes follow as the last write. One more colour would need 32771 bytes, and that count is
  // refused further down.
  EXPECT_EQ(writeSizes(), (std::vector<int64_t>{32768, 8}));
  ASSERT_EQ(file().size(), 32776u);
  EXPECT_EQ(file()[30], 0x7F);
  EXPECT_EQ(file()[31], 0xE0);
  EXPECT_EQ(Bytes(file().begin() + 32, file().begin() + 32768), host.planarMap());
}

TEST_F(SaveTest, FormatCodeChoosesTheImageType) {
  // Only 288 selects the encoded type. Its neighbour 289, and even 0, are saved as type 1 rather
  // than refused.
  const struct {
    int32_t formatCode;
    unsigned char type;
  } cases[] = {{288, 2}, {55, 1}, {289, 1}, {0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formatCode);
    SetUp();
    SaveHost host(8, 4, 3, 2, c.formatCode);
    ASSERT_EQ(host.save(), FLT_SUCCESS);
    ASSERT_GE(file().size(), 32u);
    EXPECT_EQ(file()[23], c.type);
    // The type is a four-byte field with its high byte first, so the three bytes before the low
    // one must be zero.
    EXPECT_EQ(file()[20] | file()[21] | file()[22], 0);
    // Type 2 copies rows out of the source bitmap and never converts.
    EXPECT_EQ(host.converts.size(), c.type == 2 ? 0u : 3u);
    EXPECT_EQ(kernel().countOf(Op::CopyRow), c.type == 2 ? 3 : 0);
  }
}

TEST_F(SaveTest, LargestWidthFitsTheHeader) {
  // 65535 is the largest side: ras_width 00 00 FF FF. With no source rows
  // nothing is stored: ras_length 0.
  SaveHost host(32, 65535, 1, 0);
  // Width and height in the header come from the converted bitmap, while the number of rows stored
  // comes from the source. Clearing the source height therefore leaves the header at 65535 x 1 and
  // makes the length 0.
  host.source.height = 0;  // no rows needed to see the header
  ASSERT_EQ(host.save(), FLT_SUCCESS);
  const Bytes want = header(65535, 1, 32, 0, 1, 0, 0);
  EXPECT_EQ(file(), want);
}

TEST_F(SaveTest, RowsAreTakenInTheOrderOfTheSourceOrientation) {
  // Bottom-up sources are walked from the last row to the first so that the file starts with the
  // top row. The plain 1 shows a value that is walked from row 0, just as top-down is.
  const struct {
    int32_t orientation;
    std::vector<int32_t> order;
  } cases[] = {{FLT_ORIENT_BOTTOM_UP, {2, 1, 0}}, {FLT_ORIENT_TOP_DOWN, {0, 1, 2}}, {1, {0, 1, 2}}};
  for (const auto& c : cases) {
    for (int32_t type : {kTypeStandard, kTypeEncoded}) {
      SCOPED_TRACE("orientation " + std::to_string(c.orientation) + ", type " +
                   std::to_string(type));
      SetUp();
      SaveHost host(8, 6, 3, 0, type, c.orientation);
      ASSERT_EQ(host.save(), FLT_SUCCESS);
      std::vector<int32_t> asked = host.convertedRows();
      // On type 1 the order shows in the convertRow calls. On type 2 there are none, so the list
      // is empty at this point and is filled from the row copies.
      if (type == kTypeEncoded)
        for (const auto& call : kernel().callsOf(Op::CopyRow))
          asked.push_back(static_cast<int32_t>(call.a));
      EXPECT_EQ(asked, c.order);
      const Bytes data(file().begin() + 32, file().end());
      EXPECT_EQ(type == kTypeEncoded ? decode(data, 18) : data, host.rowsInWalkOrder());
    }
  }
}

TEST_F(SaveTest, RowCountAndBufferSizesFollowTheSourceHeight) {
  // The converted bitmap says 2 rows; the source has 3: the header carries 2,
  // three rows are written.
  for (int32_t type : {kTypeStandard, kTypeEncoded}) {
    SCOPED_TRACE(type);
    SetUp();
    SaveHost host(8, 4, 3, 0, type);
    // Only the converted bitmap is changed, so the two heights disagree and the test can tell
    // which one each number is taken from.
    host.converted.height = 2;
    ASSERT_EQ(host.save(), FLT_SUCCESS);
    EXPECT_EQ(file()[11], 2);
    if (type == kTypeStandard) {
      EXPECT_EQ(file().size(), 32u + 12u);
    } else {
      // Three source rows of 4 bytes make a raw image of 12, an encoded-output buffer of twice
      // that, 24, and a row buffer of 4. A height of 2 would have given 16, 8 and 4.
      EXPECT_EQ(allocSizes(), (std::vector<int64_t>{32768, 24, 12, 4}));
    }
  }
}

// ---- Writes ----------------------------------------------------------------

TEST_F(SaveTest, StandardFilesStreamInFullBuffersThenTheRest) {
  // The 32 header bytes share the buffer with the first rows. 96 x 341 is 32736 bytes, which with
  // the header fills it exactly: it is written when full, and the closing write still happens with
  // nothing left, hence the 0. 1000 x 30 at 24 bits is 90032 bytes with the header: two full
  // buffers and 24496.
  const struct {
    int32_t bpp, width, height;
    std::vector<int64_t> writes;
  } cases[] = {
      {8, 96, 341, {32768, 0}},               // exactly 32768 bytes
      {8, 32, 1249, {32768, 7232}},           // 40000 bytes
      {24, 1000, 30, {32768, 32768, 24496}},  // rows of 3000 split across loads
      {8, 4, 0, {32}},                        // header only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    SetUp();
    SaveHost host(c.bpp, c.width, c.height);
    ASSERT_EQ(host.save(), FLT_SUCCESS);
    EXPECT_EQ(writeSizes(), c.writes);
    EXPECT_EQ(allocSizes(), (std::vector<int64_t>{32768}));
    // All these rows have an even number of bytes, so there is no fill and the length is simply
    // the bytes per pixel times the width times the height.
    const Bytes want =
        concat({header(c.width, c.height, c.bpp,
                       static_cast<uint32_t>(c.bpp / 8 * c.width * c.height), 1, 0, 0),
                host.rowsInWalkOrder()});
    EXPECT_EQ(file(), want);
  }
}

TEST_F(SaveTest, EncodedFilesAreWrittenInTwoPieces) {
  SaveHost host(8, 30, 40, 16, kTypeEncoded);
  ASSERT_EQ(host.save(), FLT_SUCCESS);
  const auto writes = kernel().callsOf(Op::Write);
  ASSERT_EQ(writes.size(), 2u);
  // The map of 16 colours takes 48 bytes, so header and map leave in one write of 80 and the whole
  // encoded stream in the second.
  EXPECT_EQ(writes[0].a, 32 + 48);
  EXPECT_EQ(writes[1].a, static_cast<int64_t>(file().size()) - 80);
  // The encoding buffers, in order: encoded output, raw image, copied row.
  EXPECT_EQ(allocSizes(), (std::vector<int64_t>{32768, 2 * 30 * 40, 30 * 40, 30}));
  for (const auto& call : kernel().callsOf(Op::CopyRow)) EXPECT_EQ(call.b, 30);
  // Every row is copied and encoded before the header goes out, so that
  // ras_length can hold the stream's length.
  std::vector<Op> want = {Op::Open, Op::Alloc, Op::Alloc, Op::Alloc, Op::Alloc};
  want.insert(want.end(), 40, Op::CopyRow);
  want.insert(want.end(),
              {Op::Write, Op::Write, Op::Free, Op::Free, Op::Free, Op::Free, Op::Close});
  std::vector<Op> ops;
  for (const auto& call : kernel().calls()) ops.push_back(call.op);
  EXPECT_EQ(ops, want);
  EXPECT_EQ(lengthField(file()), writes[1].a);
}

TEST_F(SaveTest, EncodedRunsCarryAcrossRowEnds) {
  // Two rows of four bytes, 00 00 00 01 and 01 01 01 02: the four 01 are one run.
  SaveHost host(8, 4, 2, 0, kTypeEncoded);
  host.pixels = {0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x02};
  // Assigning the pixels can move the vector's storage, so attach() comes after it and before
  // save().
  host.attach();
  ASSERT_EQ(host.save(), FLT_SUCCESS);
  // A run is 80, its count less one, and the value: 80 02 00 is three zeros and 80 03 01 is four
  // ones; the lone 02 stands for itself. That makes 7 bytes. Encoding each row apart would split
  // the ones into a single byte and a run of three, giving 8.
  EXPECT_EQ(file(),
            concat({header(4, 2, 8, 7, 2, 0, 0), {0x80, 0x02, 0x00, 0x80, 0x03, 0x01, 0x02}}));
}

TEST_F(SaveTest, FillByteComesFromTheHostsRow) {
  // Width 3 at 8 bits: rows of 4 bytes, the fourth taken as the host holds it.
  for (int32_t type : {kTypeStandard, kTypeEncoded}) {
    SCOPED_TRACE(type);
    SetUp();
    SaveHost host(8, 3, 1, 0, type);
    // No byte repeats its neighbour and none is 0x80, so the encoded stream equals the raw row and
    // both types can share one expectation. The 0xEE must come through as it is and not be
    // replaced by a zero.
    host.pixels = {0x10, 0x20, 0x30, 0xEE};
    host.attach();
    ASSERT_EQ(host.save(), FLT_SUCCESS);
    EXPECT_EQ(Bytes(file().begin() + 32, file().end()), (Bytes{0x10, 0x20, 0x30, 0xEE}));
  }
}

// ---- Callbacks ---------------------------------------------------------------

TEST_F(SaveTest, CallbacksGetTheirArgumentsAndComeInOrder) {
  SaveHost host(4, 7, 3, 16);
  host.prepareResult = 5;  // any result of 1 or more is success
  ASSERT_EQ(host.save(), FLT_SUCCESS);
  // The address of the field inside the request. prepareConversion and releaseConversion must get
  // this very address, not that of a copy, or a change made through it would be lost to the rows
  // that follow.
  uint32_t* flags = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(&host.request) +
                                                offsetof(FltSaveRequest, convertFlags));

  ASSERT_EQ(host.prepares.size(), 1u);
  // At this stage the bitmap, row data and palette arguments are slots for the host to fill, which
  // is why they are only checked for being present and cleared. Their addresses are kept to
  // compare with what the release gets.
  const auto& p = host.prepares[0];
  EXPECT_EQ(p.source, &host.source);
  EXPECT_NE(p.converted, nullptr);
  EXPECT_EQ(p.bitsPerPixel, 4);
  EXPECT_EQ(p.flags, flags);
  EXPECT_NE(p.rowData, nullptr);
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(p.arg1, reinterpret_cast<FltHostValue>(&host));
  EXPECT_EQ(p.arg2, SaveHost::kArg2);
  EXPECT_NE(p.palette, nullptr);
  EXPECT_TRUE(p.slotsClear);
  EXPECT_EQ(p.kernelCalls, 0);  // before the file is created

  ASSERT_EQ(host.converts.size(), 3u);
  // convertRow gets what the slots now hold, not the slots: the host's own bitmap, row buffer and
  // palette block, and the flags by value.
  for (const auto& c : host.converts) {
    EXPECT_EQ(c.source, &host.source);
    EXPECT_EQ(c.converted, &host.converted);
    EXPECT_EQ(c.rowData, host.rowData.data());
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.flags, 0x5u);
    EXPECT_EQ(c.arg1, reinterpret_cast<FltHostValue>(&host));
    EXPECT_EQ(c.arg2, SaveHost::kArg2);
    EXPECT_EQ(c.palette, host.paletteBlock());
  }

  ASSERT_EQ(host.releases.size(), 1u);
  // The release gets the same slot addresses as the prepare, so the host can find there what it
  // handed out.
  const auto& r = host.releases[0];
  EXPECT_EQ(r.source, &host.source);
  EXPECT_EQ(r.converted, p.converted);
  EXPECT_EQ(r.flags, flags);
  EXPECT_EQ(r.rowData, p.rowData);
  EXPECT_EQ(r.palette, p.palette);
  // Last: after every kernel call, with nothing left allocated or open.
  EXPECT_EQ(r.kernelCalls, static_cast<int>(kernel().calls().size()));
  EXPECT_EQ(r.liveBlocks, 0);
  EXPECT_EQ(r.openHandles, 0);

  const auto& calls = kernel().calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0].op, Op::Open);
  EXPECT_EQ(calls[0].path, "out.ras");
  EXPECT_EQ(calls[0].a, 0x8302);
  EXPECT_EQ(calls[0].b, 0x80);
  EXPECT_EQ(calls[1].op, Op::Alloc);
  EXPECT_EQ(calls[1].a, 32768);
  EXPECT_EQ(calls[calls.size() - 2].op, Op::Free);
  EXPECT_EQ(calls.back().op, Op::Close);
}

TEST_F(SaveTest, ConvertFlags) {
  // DEEP is 0x1000, so 0x5 becomes 0x1005. It is set for 24 and 32 bits before prepareConversion
  // runs, is written into the host's request, and is never taken out again, whether the host set
  // it or the save did.
  const struct {
    const char* name;
    int32_t bpp;
    uint32_t before;
    int32_t prepareResult;
    uint32_t seenByPrepare, after;
  } cases[] = {
      {"24 bits adds DEEP", 24, 0x5, 1, 0x1005, 0x1005},
      {"32 bits adds DEEP", 32, 0x0, 1, 0x1000, 0x1000},
      {"DEEP stays after a failed prepare", 24, 0x5, 0, 0x1005, 0x1005},
      {"8 bits leaves the flags", 8, 0x5, 1, 0x5, 0x5},
      {"8 bits keeps a DEEP the host set", 8, 0x1005, 1, 0x1005, 0x1005},
      {"4 bits", 4, 0x2, 1, 0x2, 0x2},
      {"1 bit", 1, 0x0, 1, 0x0, 0x0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SaveHost host(c.bpp, 3, 2, 2);
    host.request.convertFlags = c.before;
    host.prepareResult = c.prepareResult;
    // A result below 1 from prepareConversion is handed back unchanged as the status. In that row
    // no convertRow call is made, so the loop over the converts has nothing to check.
    EXPECT_EQ(host.save(), c.prepareResult == 1 ? FLT_SUCCESS : c.prepareResult);
    ASSERT_EQ(host.prepares.size(), 1u);
    EXPECT_EQ(host.prepares[0].flagsSeen, c.seenByPrepare);
    EXPECT_EQ(host.request.convertFlags, c.after);
    for (const auto& conv : host.converts) EXPECT_EQ(conv.flags, c.after);
  }
  // DEEP also stays when the save fails later on.
  SetUp();
  SaveHost host(24, 3, 2);
  kernel().addFault({Op::Open, 1});
  EXPECT_EQ(host.save(), FLT_ERR_CREATE);
  EXPECT_EQ(host.request.convertFlags, 0x1005u);
}

TEST_F(SaveTest, ConvertRowGetsTheFlagsAsTheyAreAtEachRow) {
  // prepareConversion adds 0x20; the host changes the field again after each row.
  SaveHost host(8, 3, 4);
  host.flagsToAdd = 0x20;
  host.bumpFlagsPerRow = true;
  ASSERT_EQ(host.save(), FLT_SUCCESS);
  std::vector<uint32_t> seen;
  for (const auto& c : host.converts) seen.push_back(c.flags);
  // The field starts at 0x5, becomes 0x25 in the prepare, and grows by 0x100 after each row. Flags
  // read once before the loop would show 0x25 four times.
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x25, 0x125, 0x225, 0x325}));
}

// ---- Failures ---------------------------------------------------------------

TEST_F(SaveTest, NullAndDepthAreRefusedBeforeAnyCall) {
  EXPECT_EQ(fltSave(nullptr), FLT_ERR_NULL);
  EXPECT_TRUE(kernel().calls().empty());

  const struct {
    const char* name;
    std::function<void(FltSaveRequest&)> spoil;
    int32_t want;
  } cases[] = {
      {"16 bits", [](FltSaveRequest& r) { r.bitsPerPixel = 16; }, FLT_ERR_BPP},
      {"0 bits", [](FltSaveRequest& r) { r.bitsPerPixel = 0; }, FLT_ERR_BPP},
      {"2 bits", [](FltSaveRequest& r) { r.bitsPerPixel = 2; }, FLT_ERR_BPP},
      {"-8 bits", [](FltSaveRequest& r) { r.bitsPerPixel = -8; }, FLT_ERR_BPP},
      {"no file name", [](FltSaveRequest& r) { r.fileName = nullptr; }, FLT_ERR_NULL},
      {"no bitmap", [](FltSaveRequest& r) { r.bitmap = nullptr; }, FLT_ERR_NULL},
      {"no prepareConversion", [](FltSaveRequest& r) { r.prepareConversion = nullptr; },
       FLT_ERR_NULL},
      {"no releaseConversion", [](FltSaveRequest& r) { r.releaseConversion = nullptr; },
       FLT_ERR_NULL},
      {"no convertRow, type 1", [](FltSaveRequest& r) { r.convertRow = nullptr; }, FLT_ERR_NULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // A 24-bit save is used because it would normally add DEEP to the flags. The byte comparison
    // below thus also proves that a refused request is turned down before that change is made.
    SaveHost host(24, 3, 2);
    c.spoil(host.request);
    FltSaveRequest before;
    memcpy(&before, &host.request, sizeof before);
    EXPECT_EQ(host.save(), c.want);
    EXPECT_EQ(memcmp(&before, &host.request, sizeof before), 0);
    // Nothing was prepared, so no release is owed. Once prepareConversion has been called this
    // changes: the release then follows even on failure.
    EXPECT_TRUE(host.prepares.empty());
    EXPECT_TRUE(host.releases.empty());
    EXPECT_TRUE(kernel().calls().empty());
  }
  // A type-2 save needs no convertRow.
  SetUp();
  // Its rows come from hostCopyRow, so the missing callback is never needed.
  SaveHost host(8, 3, 2, 0, kTypeEncoded);
  host.request.convertRow = nullptr;
  EXPECT_EQ(host.save(), FLT_SUCCESS);
}

// One row of the failure table: the save, what goes wrong, the status, and
// what the call made before it gave up.
struct FailureCase {
  const char* name;
  int32_t type;
  // Runs once the kernel is reset and the host is built, just before the save. A fault's number
  // counts calls of that one operation from the start of the save.
  std::function<void(SaveHost&)> arrange;
  // When a callback gives up this is the callback's own result, even 0 or 2; otherwise it is one
  // of the filter's codes.
  int32_t want;
  std::vector<Op> expectAbsent;  // operations that must not have been called
  int converts;                  // convertRow calls made; -1: not checked
  size_t fileSize;               // SIZE_MAX: not checked
};

// The convert counts follow from the buffer. After the 32-byte header it has room for 32736 bytes:
// ten rows are 30000, so row 11 fills it and causes the first write. The second is due after 65504
// bytes, in row 22, since 21 rows are 63000. The third is the remainder after row 30.
TEST_F(SaveTest, EveryFailureGivesBackWhatItHeld) {
  // A 24-bit image of rows of 3000 bytes, 30 rows: three writes on type 1.
  const FailureCase cases[] = {
      {"prepareConversion returns 0",
       kTypeStandard,
       [](SaveHost& h) { h.prepareResult = 0; },
       0,
       {Op::Open, Op::Alloc},
       0,
       SIZE_MAX},
      {"prepareConversion returns -3",
       kTypeEncoded,
       [](SaveHost& h) { h.prepareResult = -3; },
       -3,
       {Op::Open, Op::Alloc},
       0,
       SIZE_MAX},
      {"hostOpen fails",
       kTypeStandard,
       [](SaveHost&) {
         // No handle was given, so there is none to close, but the conversion is still released.
         kernel().addFault({Op::Open, 1});
       },
       FLT_ERR_CREATE,
       {Op::Alloc, Op::Write, Op::Close},
       0,
       SIZE_MAX},
      {"output buffer refused",
       kTypeStandard,
       [](SaveHost&) {
         // The file has been created by now, so it stays behind empty and its handle must be
         // closed; there is no buffer to free.
         kernel().addFault({Op::Alloc, 1});
       },
       FLT_ERR_NOMEM,
       {Op::Write, Op::Free},
       0,
       0},
      {"convertRow returns 0 on row 2",
       kTypeStandard,
       [](SaveHost& h) { h.convertResultAt = 2, h.convertResult = 0; },
       0,
       {Op::Write},
       2,
       0},
      {"convertRow returns 2 on row 12",
       kTypeStandard,
       [](SaveHost& h) { h.convertResultAt = 12, h.convertResult = 2; },
       2,
       {},
       12,
       32768},
      {"second full-buffer write returns 100",
       kTypeStandard,
       [](SaveHost&) {
         kernel().addFault({Op::Write, 2, false, FaultKind::kValue, 100});
       },
       FLT_ERR_WRITE,
       {},
       22,
       SIZE_MAX},
      {"full-buffer write returns -1",
       kTypeStandard,
       [](SaveHost&) {
         // An error result and a count that is merely too small lead to the same status. Row 11 is
         // where the first buffer fills, and no later row is converted.
         kernel().addFault({Op::Write, 1, false, FaultKind::kValue, -1});
       },
       FLT_ERR_WRITE,
       {},
       11,
       0},
      {"full-buffer write returns more than asked",
       kTypeStandard,
       [](SaveHost&) {
         // Success means exactly the count asked for: a result above 32768 is a failure too, so a
         // test for "less than" would not be enough.
         kernel().addFault({Op::Write, 1, false, FaultKind::kValue, 40000});
       },
       FLT_ERR_WRITE,
       {},
       11,
       SIZE_MAX},
      {"last write falls short",
       kTypeStandard,
       [](SaveHost&) {
         kernel().addFault({Op::Write, 3, false, FaultKind::kShort});
       },
       FLT_ERR_WRITE,
       {},
       30,
       SIZE_MAX},
      {"header write falls short",  // after every row was copied and encoded
       kTypeEncoded,
       [](SaveHost&) {
         // The first write on type 2 is the bare 32-byte header, since 24-bit files have no map,
         // and the short write keeps 16 bytes of it.
         kernel().addFault({Op::Write, 1, false, FaultKind::kShort});
       },
       FLT_ERR_WRITE,
       {},
       0,
       16},
      {"encoded-output buffer refused",
       kTypeEncoded,
       [](SaveHost&) {
         kernel().addFault({Op::Alloc, 2});
       },
       FLT_ERR_NOMEM,
       {Op::CopyRow},
       0,
       0},
      {"raw-image buffer refused",
       kTypeEncoded,
       [](SaveHost&) {
         // Fails with two buffers already held, the output buffer and the encoded output. Both
         // must be freed, and no row may be copied.
         kernel().addFault({Op::Alloc, 3});
       },
       FLT_ERR_NOMEM,
       {Op::CopyRow},
       0,
       0},
      {"copied-row buffer refused",
       kTypeEncoded,
       [](SaveHost&) {
         kernel().addFault({Op::Alloc, 4});
       },
       FLT_ERR_NOMEM,
       {Op::CopyRow},
       0,
       0},
      {"hostCopyRow short on row 5",
       kTypeEncoded,
       [](SaveHost&) {
         // A short row copy is reported as a format error, not a write error. The file stays empty
         // because the header waits for the last row.
         kernel().addFault({Op::CopyRow, 5, false, FaultKind::kShort});
       },
       FLT_ERR_FORMAT,
       {},
       0,
       0},
      {"hostCopyRow returns -1",
       kTypeEncoded,
       [](SaveHost&) {
         kernel().addFault({Op::CopyRow, 1, false, FaultKind::kValue, -1});
       },
       FLT_ERR_FORMAT,
       {},
       0,
       0},
      {"encoded write falls short",
       kTypeEncoded,
       [](SaveHost&) {
         kernel().addFault({Op::Write, 2, false, FaultKind::kShort});
       },
       FLT_ERR_WRITE,
       {},
       0,
       SIZE_MAX},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SaveHost host(24, 1000, 30, 0, c.type);
    // Must come after the SetUp() above, since the reset there would drop the faults it plans.
    c.arrange(host);
    EXPECT_EQ(host.save(), c.want);
    ASSERT_EQ(host.prepares.size(), 1u);
    ASSERT_EQ(host.releases.size(), 1u);
    EXPECT_EQ(host.releases[0].kernelCalls, static_cast<int>(kernel().calls().size()));
    EXPECT_EQ(kernel().liveBlocks(), 0);
    EXPECT_EQ(kernel().openHandles(), 0);
    // The log also counts the refused request, which gave no block to free. Each out-of-memory row
    // refuses exactly one, so there allocations exceed frees by one; elsewhere they match.
    EXPECT_EQ(kernel().countOf(Op::Alloc),
              kernel().countOf(Op::Free) + (c.want == FLT_ERR_NOMEM ? 1 : 0));
    for (Op op : c.expectAbsent) EXPECT_EQ(kernel().countOf(op), 0) << testkit::opName(op);
    if (c.converts >= 0) {
      EXPECT_EQ(static_cast<int>(host.converts.size()), c.converts);
    }
    if (c.fileSize != SIZE_MAX) {
      EXPECT_EQ(file().size(), c.fileSize);
    }
    // Only opens that gave a handle need a close, so this is 0 both when the open failed and when
    // the save stopped before it.
    int opened = 0;
    for (const auto& call : kernel().callsOf(Op::Open)) opened += call.result >= 0;
    EXPECT_EQ(kernel().countOf(Op::Close), opened);
  }
}

// ---- Refusals before the file is created -----------------------------------

TEST_F(SaveTest, UnsaveableConversionsAreRefusedBeforeTheFileIsCut) {
  // Limits are tested from both sides: 65535 and 65536 for each dimension, 10912 and 10913
  // colours. Pointers are demanded only where they are used: a palette when there are colours at 8
  // bits or less, row data when type 1 has rows to convert. Dimensions out of range are set on the
  // converted bitmap alone, so the double never needs pixels for them.
  const struct {
    const char* name;
    int32_t bpp, type, width, height, colors;
    std::function<void(SaveHost&)> arrange;
    int32_t want;
  } cases[] = {
      {"width 65535", 8, kTypeStandard, 65535, 1, 2, [](SaveHost&) {}, FLT_SUCCESS},
      {"width 65536", 8, kTypeStandard, 4, 3, 2, [](SaveHost& h) { h.converted.width = 65536; },
       FLT_ERR_FORMAT},
      {"width -1", 8, kTypeEncoded, 4, 3, 2, [](SaveHost& h) { h.converted.width = -1; },
       FLT_ERR_FORMAT},
      {"height 65535", 8, kTypeStandard, 4, 3, 2, [](SaveHost& h) { h.converted.height = 65535; },
       FLT_SUCCESS},
      {"height 65536", 8, kTypeStandard, 4, 3, 2, [](SaveHost& h) { h.converted.height = 65536; },
       FLT_ERR_FORMAT},
      {"height -1", 24, kTypeEncoded, 4, 3, 2, [](SaveHost& h) { h.converted.height = -1; },
       FLT_ERR_FORMAT},
      {"10912 colours", 8, kTypeStandard, 4, 3, 10912, [](SaveHost&) {}, FLT_SUCCESS},
      {"10913 colours", 8, kTypeStandard, 4, 3, 10913, [](SaveHost&) {}, FLT_ERR_FORMAT},
      {"-1 colours", 1, kTypeEncoded, 4, 3, 2, [](SaveHost& h) { h.converted.colorCount = -1; },
       FLT_ERR_FORMAT},
      {"colour count not read at 24 bits", 24, kTypeStandard, 4, 3, 2,
       [](SaveHost& h) { h.converted.colorCount = -5, h.fillPalette = false; }, FLT_SUCCESS},
      {"source height -1", 8, kTypeStandard, 4, 3, 2, [](SaveHost& h) { h.source.height = -1; },
       FLT_ERR_FORMAT},
      {"source height -1, type 2", 8, kTypeEncoded, 4, 3, 2,
       [](SaveHost& h) { h.source.height = -1; }, FLT_ERR_FORMAT},
      {"no converted bitmap", 8, kTypeStandard, 4, 3, 2,
       [](SaveHost& h) { h.fillConverted = false; }, FLT_ERR_FORMAT},
      {"no converted bitmap, type 2", 24, kTypeEncoded, 4, 3, 2,
       [](SaveHost& h) { h.fillConverted = false; }, FLT_ERR_FORMAT},
      {"no palette with colours", 8, kTypeStandard, 4, 3, 2,
       [](SaveHost& h) { h.fillPalette = false; }, FLT_ERR_FORMAT},
      {"no palette with one colour", 8, kTypeEncoded, 4, 3, 1,
       [](SaveHost& h) { h.fillPalette = false; }, FLT_ERR_FORMAT},
      {"no palette, no colours", 8, kTypeStandard, 4, 3, 0,
       [](SaveHost& h) { h.fillPalette = false; }, FLT_SUCCESS},
      {"no palette at 32 bits", 32, kTypeStandard, 4, 3, 2,
       [](SaveHost& h) { h.fillPalette = false; }, FLT_SUCCESS},
      {"no row data, type 1", 8, kTypeStandard, 4, 3, 2, [](SaveHost& h) { h.fillRowData = false; },
       FLT_ERR_FORMAT},
      {"no row data, type 1, no rows", 8, kTypeStandard, 4, 0, 2,
       [](SaveHost& h) { h.fillRowData = false; }, FLT_SUCCESS},
      {"no row data, type 2", 8, kTypeEncoded, 4, 3, 2, [](SaveHost& h) { h.fillRowData = false; },
       FLT_SUCCESS},
  };
  // A file already stands under the output name, so a save that opened it before it had checked
  // the conversion would show as lost contents.
  const Bytes existing(50, 0x42);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    kernel().addFile("out.ras", existing);
    SaveHost host(c.bpp, c.width, c.height, c.colors, c.type);
    c.arrange(host);
    EXPECT_EQ(host.save(), c.want);
    // These checks look at what prepareConversion filled in, so it has always run once by then,
    // and the refusal must still release it.
    EXPECT_EQ(host.prepares.size(), 1u);
    EXPECT_EQ(host.releases.size(), 1u);
    if (c.want == FLT_ERR_FORMAT) {
      // No host call at all is stricter than an unchanged file: it also rules out a buffer that
      // was taken and given back.
      EXPECT_TRUE(kernel().calls().empty());
      EXPECT_EQ(file(), existing);
      EXPECT_TRUE(host.converts.empty());
    } else {
      EXPECT_EQ(kernel().countOf(Op::Open), 1);
      EXPECT_NE(file(), existing);
    }
  }
}

TEST_F(SaveTest, ZeroRowSaveWritesHeaderAndMapWhateverPrepareReturned) {
  for (int32_t type : {kTypeStandard, kTypeEncoded}) {
    for (int32_t prepared : {1, 2, 9}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", prepare " + std::to_string(prepared));
      SetUp();
      SaveHost host(8, 5, 0, 3, type);
      host.converted.height = 4;  // the header still says what the conversion says
      // Results of 1 and more all mean success, yet with no rows to convert the prepare's 2 or 9
      // must not leak out as the status.
      host.prepareResult = prepared;
      EXPECT_EQ(host.save(), FLT_SUCCESS);
      EXPECT_EQ(file(),
                concat({header(5, 4, 8, 0, type == kTypeEncoded ? 2 : 1, 1, 9), host.planarMap()}));
      // The single write is the 32-byte header with its 9 map bytes. Type 2 behaves the same and
      // asks for no encoding buffers when there is nothing to encode.
      EXPECT_EQ(writeSizes(), (std::vector<int64_t>{41}));
      EXPECT_EQ(allocSizes(), (std::vector<int64_t>{32768}));
      EXPECT_EQ(host.releases.size(), 1u);

      // ... and the status is that write's.
      SetUp();
      SaveHost failing(8, 5, 0, 3, type);
      failing.prepareResult = prepared;
      // There is only one write in this save, so failing the first is enough to show that its
      // result decides the status.
      kernel().addFault({Op::Write, 1});
      EXPECT_EQ(failing.save(), FLT_ERR_WRITE);
      EXPECT_EQ(failing.releases.size(), 1u);
    }
  }
}

TEST_F(SaveTest, EncodingBuffersUpToThirtyTwoBitsAreAskedForAndNoLarger) {
  // Rows of 262140 bytes (65535 pixels at 32 bits). 8193 rows: the raw image
  // fits 32 bits but twice it does not; 65535 rows: neither does. Rows of
  // 65536 bytes, 16384 of them: twice the raw image is 2^31 bytes, which the
  // host is asked for (and the scripted kernel refuses).
  const struct {
    int32_t width, rows;
    std::vector<int64_t> wantSizes;
  } cases[] = {
      {65535, 8193, {32768}},
      {65535, 65535, {32768}},
      {16384, 16384, {32768, int64_t(1) << 31}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.rows));
    SetUp();
    // The double is built as a single pixel and only the two numbers are raised afterwards, so the
    // test never needs gigabytes of pixels.
    SaveHost host(32, 1, 1, 0, kTypeEncoded);
    host.converted.width = c.width;
    host.source.height = c.rows;
    // The status is the same whether the filter finds the size too large or the host refuses it;
    // only the list of requests tells the two apart.
    EXPECT_EQ(host.save(), FLT_ERR_NOMEM);
    EXPECT_EQ(allocSizes(), c.wantSizes);
    EXPECT_EQ(writeSizes(), (std::vector<int64_t>{}));  // the file stays empty
    EXPECT_EQ(host.releases.size(), 1u);
  }
}

}  // namespace
