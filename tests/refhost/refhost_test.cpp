// SPDX-License-Identifier: MIT
// The reference host against the real module: row layouts of the conversion
// callbacks, and saves and loads through fltSave and fltLoad.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rasflt/hostkern.h"
#include "raster/byterun.h"
#include "raster/header.h"
#include "raster/rows.h"
#include "refhost/bitmap.h"
#include "refhost/diagnose.h"
#include "refhost/load.h"
#include "refhost/module.h"
#include "refhost/save.h"
#include "tests/testkit/raster_file.h"
#include "tool/reading/reading.h"

namespace {

using refhost::Bitmap;
using refhost::Rgb;

const Rgb kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlack{0, 0, 0}, kTeal{0x12, 0x34, 0x56};

// An 8-bit indexed bitmap, one row, from a palette and indices.
void indexed(Bitmap* b, const std::vector<Rgb>& palette, const std::vector<uint8_t>& row) {
  ASSERT_TRUE(b->create(static_cast<int32_t>(row.size()), 1, 8));
  b->setPalette(palette.data(), static_cast<int32_t>(palette.size()));
  for (size_t x = 0; x < row.size(); ++x) b->row(0)[x] = row[x];
}

std::vector<unsigned char> firstRow(const Bitmap& b) {
  const uint64_t n = rasflt::rowStrideFor(b.bitsPerPixel(), b.width());
  return std::vector<unsigned char>(b.row(0), b.row(0) + n);
}

// Each depth's row layout, from one 5-pixel indexed source: 1 bit packed
// most significant bit first, 4 bits high nibble first, 8 bits an index,
// 24 bits blue-green-red, 32 bits a zero pad byte then blue-green-red; every
// row even, its fill byte zero.
TEST(RefhostConversionTest, RowLayoutAtEachDepth) {
  struct Case {
    int32_t depth;
    std::vector<Rgb> palette;
    std::vector<unsigned char> want;
  };
  const std::vector<uint8_t> pixels = {1, 0, 1, 1, 0};
  const std::vector<Case> cases = {
      {1, {kWhite, kBlack}, {0xB0, 0x00}},
      {4, {kWhite, kBlack}, {0x10, 0x11, 0x00, 0x00}},
      {8, {kWhite, kBlack}, {1, 0, 1, 1, 0, 0}},
      {24,
       {kWhite, kTeal},
       {0x56, 0x34, 0x12, 255, 255, 255, 0x56, 0x34, 0x12, 0x56, 0x34, 0x12, 255, 255, 255, 0}},
      {32, {kWhite, kTeal}, {0,    0x56, 0x34, 0x12, 0,    255,  255, 255, 0,   0x56,
                             0x34, 0x12, 0,    0x56, 0x34, 0x12, 0,   255, 255, 255}},
  };
  for (const Case& c : cases) {
    Bitmap source, out;
    indexed(&source, c.palette, pixels);
    ASSERT_EQ(refhost::convertBitmap(&source, c.depth, {}, &out), 1) << "depth " << c.depth;
    EXPECT_EQ(firstRow(out), c.want) << "depth " << c.depth;
    EXPECT_EQ(out.colorCount(), c.depth <= 8 ? 2 : 0) << "depth " << c.depth;
  }
}

// A direct-colour source gets a palette of its colours in order of first
// appearance; more colours than the depth holds are refused unless a
// palette is given, and then go to the nearest entry.
TEST(RefhostConversionTest, DirectColourToIndexed) {
  Bitmap source;
  ASSERT_TRUE(source.create(3, 1, 24));
  refhost::setDirectAt(source.row(0), 24, 0, kRed);
  refhost::setDirectAt(source.row(0), 24, 1, kTeal);
  refhost::setDirectAt(source.row(0), 24, 2, kRed);
  Bitmap out;
  ASSERT_EQ(refhost::convertBitmap(&source, 8, {}, &out), 1);
  EXPECT_EQ(firstRow(out), (std::vector<unsigned char>{0, 1, 0, 0}));
  ASSERT_EQ(out.colorCount(), 2);
  EXPECT_EQ(out.colour(0), kRed);
  EXPECT_EQ(out.colour(1), kTeal);

  Bitmap refused;
  EXPECT_EQ(refhost::convertBitmap(&source, 1, {}, &refused), 1);  // two colours fit
  refhost::setDirectAt(source.row(0), 24, 2, kWhite);
  EXPECT_EQ(refhost::convertBitmap(&source, 1, {}, &refused), refhost::kTooManyColours);
  Bitmap mapped;
  ASSERT_EQ(refhost::convertBitmap(&source, 1, {kWhite, kBlack}, &mapped), 1);
  // red and teal are nearer black than white
  EXPECT_EQ(firstRow(mapped), (std::vector<unsigned char>{0xC0, 0x00}));
}

// ---- Through the module -------------------------------------------------

class RefhostModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(refhost::openModule(&module_, &error)) << error;
    // A folder of this test's own: runs at once never share a file.
    std::string folder = ::testing::TempDir() + "refhost_test_XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    folder_ = folder;
    path_ = folder_ + "/image.ras";
  }
  void TearDown() override {
    refhost::closeModule(&module_);
    remove(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  void writeFile(const std::vector<unsigned char>& bytes) {
    FILE* f = fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
  }
  std::vector<unsigned char> readFile() {
    std::vector<unsigned char> bytes;
    FILE* f = fopen(path_.c_str(), "rb");
    if (f == nullptr) return bytes;
    for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
    fclose(f);
    return bytes;
  }
  refhost::Module module_;
  std::string folder_;
  std::string path_;
};

// Collects the rows of a load as colours.
class Collect : public refhost::RowSink {
 public:
  bool begin(const refhost::ImageLayout& layout) override {
    layout_ = layout;
    ++begins;
    return true;
  }
  bool row(int32_t index, const unsigned char* data) override {
    std::vector<Rgb> colours(static_cast<size_t>(layout_.width));
    refhost::rowColours(layout_, data, colours.data());
    indices.push_back(index);
    rows.push_back(colours);
    const bool more = stopAfter < 0 || static_cast<int32_t>(rows.size()) < stopAfter;
    unsigned char byte = 0;
    if (!more && readFailsOnStop) {
      EXPECT_LT(hostRead(-1, &byte, 1), 0);
    }
    return more;
  }
  refhost::ImageLayout layout_;
  int begins = 0;
  int32_t stopAfter = -1;
  bool readFailsOnStop = false;  // a kernel read fails during the load, just before the stop
  std::vector<int32_t> indices;
  std::vector<std::vector<Rgb>> rows;
};

int32_t load(const refhost::Module& module, const std::string& path, Collect* sink) {
  FltFormatInfo info;
  const int32_t probed = refhost::probeFile(module, path.c_str(), &info);
  if (probed != FLT_SUCCESS) return probed;
  return refhost::loadFile(module, path.c_str(), info, sink, 7);  // small reads: many refills
}

// Every depth and both types, at odd widths, come back as they went in;
// each saved over a longer file, of which nothing is left behind the new one.
TEST_F(RefhostModuleTest, SaveThenLoadKeepsEveryPixel) {
  const std::vector<Rgb> palette = {kWhite, kBlack, kRed, kTeal};
  for (int32_t depth : {1, 4, 8, 24, 32}) {
    for (bool rle : {false, true}) {
      for (int32_t width : {1, 5, 9, 13}) {
        const int32_t height = 3;
        const int colours = depth == 1 ? 2 : 4;
        Bitmap source;
        ASSERT_TRUE(source.create(width, height, 8));
        source.setPalette(palette.data(), colours);
        for (int32_t y = 0; y < height; ++y) {
          for (int32_t x = 0; x < width; ++x)
            source.row(y)[x] = static_cast<uint8_t>((x * 7 + y * 3) % colours);
        }
        const std::string what = "depth " + std::to_string(depth) + (rle ? " rle" : "") +
                                 " width " + std::to_string(width);
        writeFile(std::vector<unsigned char>(4096, 0xEE));
        ASSERT_EQ(refhost::saveBitmap(module_, path_.c_str(), &source, depth, rle), FLT_SUCCESS)
            << what;
        const std::vector<unsigned char> saved = readFile();
        ASSERT_GE(saved.size(), rasflt::kHeaderSize) << what;
        const rasflt::RasterHeader stored = rasflt::readHeader(saved.data());
        EXPECT_EQ(saved.size(), rasflt::kHeaderSize + stored.mapLength + stored.length)
            << what << ": the old file's tail is left";
        Collect sink;
        ASSERT_EQ(load(module_, path_, &sink), FLT_SUCCESS) << what;
        ASSERT_EQ(sink.rows.size(), static_cast<size_t>(height)) << what;
        EXPECT_EQ(sink.indices, (std::vector<int32_t>{0, 1, 2})) << what;
        for (int32_t y = 0; y < height; ++y) {
          for (int32_t x = 0; x < width; ++x) {
            ASSERT_EQ(sink.rows[y][x], source.colour(source.row(y)[x]))
                << what << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

std::vector<unsigned char> header(int32_t w, int32_t h, int32_t depth, int32_t type,
                                  int32_t mapType, int32_t mapLength) {
  std::vector<unsigned char> out = {0x59, 0xA6, 0x6A, 0x95};
  for (int32_t v : {w, h, depth, 0, type, mapType, mapLength}) {
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
  }
  return out;
}

// 32-bit pixels are a pad byte then blue-green-red, or red-green-blue in a
// type-3 file; 24-bit likewise without the pad byte. The pad byte (which
// some writers fill with alpha) plays no part.
TEST_F(RefhostModuleTest, ColourOrderOfDirectPixels) {
  struct Case {
    int32_t depth, type;
    std::vector<unsigned char> pixel;
  };
  for (const Case& c : std::vector<Case>{{24, 1, {0x56, 0x34, 0x12, 0}},
                                         {24, 3, {0x12, 0x34, 0x56, 0}},
                                         {32, 1, {0x80, 0x56, 0x34, 0x12}},
                                         {32, 3, {0xFF, 0x12, 0x34, 0x56}}}) {
    std::vector<unsigned char> file = header(1, 1, c.depth, c.type, 0, 0);
    file.insert(file.end(), c.pixel.begin(), c.pixel.end());
    writeFile(file);
    Collect sink;
    ASSERT_EQ(load(module_, path_, &sink), FLT_SUCCESS);
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0][0], kTeal) << "depth " << c.depth << " type " << c.type;
  }
}

// Without a colour map a 1-bit file is white on 0, black on 1; a 4-bit one
// has no palette and reads as 16 grey levels.
TEST_F(RefhostModuleTest, FilesWithoutColourMap) {
  std::vector<unsigned char> file = header(4, 1, 1, 1, 0, 0);
  file.insert(file.end(), {0x50, 0x00});
  writeFile(file);
  Collect bits;
  ASSERT_EQ(load(module_, path_, &bits), FLT_SUCCESS);
  EXPECT_EQ(bits.rows[0], (std::vector<Rgb>{kWhite, kBlack, kWhite, kBlack}));

  file = header(3, 1, 4, 1, 0, 0);
  file.insert(file.end(), {0x0F, 0x10});
  writeFile(file);
  Collect nibbles;
  ASSERT_EQ(load(module_, path_, &nibbles), FLT_SUCCESS);
  EXPECT_EQ(nibbles.layout_.colorCount, 0);
  EXPECT_EQ(nibbles.rows[0], (std::vector<Rgb>{kBlack, kWhite, Rgb{17, 17, 17}}));
}

// A sink that says stop ends the load with the host's own status, unless a
// kernel read failed during the load; a failure before the load is not the
// load's; an image of no rows still gets its begin().
TEST_F(RefhostModuleTest, SinkStopsTheLoadAndEmptyImagesBegin) {
  Bitmap source;
  ASSERT_TRUE(source.create(4, 5, 24));
  ASSERT_EQ(refhost::saveBitmap(module_, path_.c_str(), &source, 24, false), FLT_SUCCESS);
  Collect sink;
  sink.stopAfter = 2;
  EXPECT_EQ(load(module_, path_, &sink), refhost::kStoppedByHost);
  EXPECT_EQ(sink.rows.size(), 2u);
  Collect failing;
  failing.stopAfter = 2;
  failing.readFailsOnStop = true;
  EXPECT_EQ(load(module_, path_, &failing), refhost::kTransferFailed);
  unsigned char byte = 0;
  EXPECT_LT(hostRead(-1, &byte, 1), 0);  // a failure left over from before the load
  Collect whole;
  EXPECT_EQ(load(module_, path_, &whole), FLT_SUCCESS);
  EXPECT_EQ(refhost::takeKernelFailure(), 0);

  Bitmap empty;
  ASSERT_TRUE(empty.create(4, 0, 8));
  ASSERT_EQ(refhost::saveBitmap(module_, path_.c_str(), &empty, 8, true), FLT_SUCCESS);
  Collect none;
  EXPECT_EQ(load(module_, path_, &none), FLT_SUCCESS);
  EXPECT_EQ(none.begins, 1);
  EXPECT_TRUE(none.rows.empty());
}

// Keeps each row of a load as the bytes the module delivered.
class RawRows : public refhost::RowSink {
 public:
  bool begin(const refhost::ImageLayout& layout) override {
    rowBytes = rasflt::rowBytesFor(layout.bitsPerPixel, layout.width);
    return true;
  }
  bool row(int32_t, const unsigned char* data) override {
    rows.emplace_back(data, data + rowBytes);
    return true;
  }
  uint64_t rowBytes = 0;
  std::vector<std::vector<unsigned char>> rows;
};

// The pixel-data check against the loader's row rule, for every cut of small
// plain files of each depth at odd widths, with fill bytes and without: the
// check takes a file only when the loader reads every row from it (at least
// height x rowStride bytes, or exactly height x rowBytes), and otherwise
// names the first row the data end in; the rows before it load intact.
TEST_F(RefhostModuleTest, PixelDataCheckFollowsTheRowRule) {
  const int32_t height = 3;
  int cases = 0;
  for (int32_t depth : {1, 4, 8, 24, 32}) {
    for (int32_t width : {1, 3, 5}) {
      const uint64_t rowBytes = rasflt::rowBytesFor(depth, width);
      const uint64_t stride = rasflt::evenRowStride(rowBytes);
      std::vector<std::vector<unsigned char>> want;
      for (int32_t y = 0; y < height; ++y) {
        std::vector<unsigned char> row(rowBytes);
        for (uint64_t i = 0; i < rowBytes; ++i)
          row[i] = static_cast<unsigned char>(37 * (y * 7 + i) + 11) | 1;
        want.push_back(row);
      }
      for (bool padded : {true, false}) {
        if (!padded && rowBytes == stride) continue;
        std::vector<unsigned char> data;
        for (const auto& row : want) {
          data.insert(data.end(), row.begin(), row.end());
          if (padded) data.resize(data.size() + (stride - rowBytes), 0);
        }
        for (size_t cut = 0; cut <= data.size(); ++cut, ++cases) {
          SCOPED_TRACE("depth " + std::to_string(depth) + ", width " + std::to_string(width) +
                       (padded ? ", padded" : ", unpadded") + ", " + std::to_string(cut) + " of " +
                       std::to_string(data.size()) + " bytes");
          writeFile(testkit::RasterFile()
                        .width(static_cast<uint32_t>(width))
                        .height(height)
                        .depth(static_cast<uint32_t>(depth))
                        .type(1)
                        .length(static_cast<uint32_t>(cut))
                        .data(std::vector<unsigned char>(data.begin(), data.begin() + cut))
                        .bytes());
          FltFormatInfo info;
          ASSERT_EQ(refhost::probeFile(module_, path_.c_str(), &info), FLT_SUCCESS);
          rastool::RasterReading input;
          ASSERT_TRUE(input.read(path_));
          const std::string verdict = input.facts().wordsOf(rastool::FindingCode::kEndsInPixels);
          EXPECT_EQ(input.facts().complete, verdict.empty());
          const bool whole = cut >= height * stride || cut == height * rowBytes;
          RawRows got;
          ASSERT_EQ(refhost::loadFile(module_, path_.c_str(), info, &got), FLT_SUCCESS);
          ASSERT_EQ(got.rows.size(), static_cast<size_t>(height));
          if (whole) {
            EXPECT_EQ(verdict, "");
            // A padded file cut to exactly height x rowBytes is, to the
            // loader, a sound file without fill bytes: other rows.
            if (cut == data.size()) {
              EXPECT_EQ(got.rows, want);
            }
            continue;
          }
          const uint64_t inRow = cut / stride;
          EXPECT_EQ(verdict, "file ends inside the pixel data (row " + std::to_string(inRow + 1) +
                                 " of " + std::to_string(height) + ")");
          if (padded) {
            for (uint64_t y = 0; y < inRow; ++y) EXPECT_EQ(got.rows[y], want[y]) << "row " << y;
          }
        }
      }
    }
  }
  EXPECT_GT(cases, 300);
}

// The reading of a byte-run stream larger than the part in which it is
// decoded to look at (1 MiB): where the data end, the indices beyond the
// map in rows that straddle two parts, and the pad byte, each as a whole
// decode of the same stream gives them.
TEST_F(RefhostModuleTest, ReadingLooksAcrossDecodedParts) {
  const uint32_t width = 1500, height = 1000;  // row 699 crosses the first 1 MiB
  std::vector<unsigned char> image(size_t{width} * height, 3);
  const std::vector<size_t> beyond = {5, 699 * 1500 + 70, 699 * 1500 + 1499, 999 * 1500 + 1499};
  for (size_t at : beyond) image[at] = 200;  // a 16-colour map has no colour 200
  std::vector<unsigned char> stream(2 * image.size());
  stream.resize(
      rasflt::encodeByteRuns(image.data(), static_cast<uint32_t>(image.size()), stream.data()));
  std::vector<unsigned char> map(48, 0);
  for (const size_t cut : {stream.size(), stream.size() / 2}) {
    writeFile(testkit::RasterFile()
                  .width(width)
                  .height(height)
                  .depth(8)
                  .type(2)
                  .mapType(1)
                  .mapLength(48)
                  .map(map)
                  .data(std::vector<unsigned char>(stream.begin(), stream.begin() + cut))
                  .bytes());
    rastool::RasterReading input;
    ASSERT_TRUE(input.read(path_));
    const rastool::RasterFacts& f = input.facts();
    std::vector<unsigned char> whole(image.size() + 1);
    rasflt::MemorySource source(stream.data(), cut);
    const uint32_t decoded = rasflt::decodeByteRuns(
        source, static_cast<uint32_t>(cut), whole.data(), static_cast<uint32_t>(whole.size()));
    EXPECT_EQ(f.present, decoded) << cut << " stream bytes";
    EXPECT_EQ(f.complete, decoded >= image.size());
    uint64_t count = 0;
    for (size_t at : beyond) count += at / width < decoded / width ? 1 : 0;  // whole rows only
    EXPECT_EQ(f.indicesBeyond, count) << cut << " stream bytes";
    EXPECT_EQ(f.firstBeyond, 200u);
    EXPECT_EQ(f.firstBeyondRow, 0u);
  }
  // 32 bits, pad byte last: settled only by pixels in the second part.
  const uint32_t w32 = 400, h32 = 1000;
  std::vector<unsigned char> deep(size_t{4} * w32 * h32);
  for (size_t i = 0; i < deep.size(); i += 4) deep[i] = static_cast<unsigned char>(i / 4000);
  for (const bool padLast : {true, false}) {
    if (!padLast) deep[deep.size() - 1] = 1;  // one pixel, far in, ends in another byte
    std::vector<unsigned char> s32(2 * deep.size());
    s32.resize(rasflt::encodeByteRuns(deep.data(), static_cast<uint32_t>(deep.size()), s32.data()));
    writeFile(testkit::RasterFile().width(w32).height(h32).depth(32).type(2).data(s32).bytes());
    rastool::RasterReading input;
    ASSERT_TRUE(input.read(path_));
    EXPECT_EQ(input.facts().pad == rastool::PadReading::kLast, padLast);
  }
  // Plain, 64 x 32, pad byte last: the first bytes vary only in pixels 0 to
  // 1023, the scan's first block of 1024; the second block changes nothing.
  std::vector<unsigned char> early(size_t{4} * 64 * 32, 0);
  for (size_t i = 0; i < 1024; ++i) early[4 * i] = static_cast<unsigned char>(i);
  writeFile(testkit::RasterFile().width(64).height(32).depth(32).data(early).bytes());
  rastool::RasterReading input;
  ASSERT_TRUE(input.read(path_));
  EXPECT_EQ(input.facts().pad, rastool::PadReading::kLast) << "first bytes vary in pixels 0-1023";
}

// The stand-in kernel's record of failed transfers: the first failed read
// or seek since the record was last taken, taken once; successful calls
// leave no record.
TEST(KernelFailureRecord, KeepsTheFirstFailureUntilTaken) {
  (void)refhost::takeKernelFailure();
  unsigned char byte = 0;
  EXPECT_EQ(refhost::takeKernelFailure(), 0);
  EXPECT_LT(hostRead(-1, &byte, 1), 0);
  EXPECT_LT(hostSeek(-1, 0, HOST_SEEK_SET), 0);
  EXPECT_EQ(refhost::takeKernelFailure(), EBADF);
  EXPECT_EQ(refhost::takeKernelFailure(), 0) << "taken once";
  const int32_t handle = hostOpen(__FILE__, HOST_O_BINARY, HOST_S_IREAD);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(hostRead(handle, &byte, 1), 1);
  EXPECT_GE(hostSeek(handle, 0, HOST_SEEK_END), 0);
  EXPECT_EQ(hostRead(handle, &byte, 1), 0);  // the end of the file is no failure
  (void)hostClose(handle);
  EXPECT_EQ(refhost::takeKernelFailure(), 0);
}

// A write larger than the kernel's pieces reaches the file whole and in
// order, and its count is the whole count.
TEST(KernelWrite, WritesABigBlockWhole) {
  const std::string path = testing::TempDir() + "kernel_write_test.bin";
  std::vector<unsigned char> block((uint32_t{5} << 19) + 3);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<unsigned char>(i * 7 + (i >> 20));
  const int32_t handle = hostOpen(
      path.c_str(), HOST_O_BINARY | HOST_O_TRUNC | HOST_O_CREAT | HOST_O_RDWR, HOST_S_IWRITE);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(hostWrite(handle, block.data(), static_cast<uint32_t>(block.size())),
            static_cast<int32_t>(block.size()));
  (void)hostClose(handle);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<unsigned char> back(block.size() + 1);
  const size_t got = std::fread(back.data(), 1, back.size(), f);
  std::fclose(f);
  std::remove(path.c_str());
  back.resize(got);
  EXPECT_TRUE(back == block);
}

}  // namespace
