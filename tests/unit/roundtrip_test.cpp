// Files that fltSave writes, probed with fltInfo and loaded back with
// fltLoad: the same rows, top row first, and the same palette, at every depth,
// for both image types, odd and even widths and both orientations.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "rasflt/hostkern.h"
#include "rasflt/rasflt.h"
#include "raster/rows.h"
#include "tests/kernel/scripted_kernel.h"

using testkit::ScriptedKernel;

namespace {

using Bytes = std::vector<unsigned char>;

ScriptedKernel& kernel() { return ScriptedKernel::instance(); }

// The saving side: a source bitmap in the file's row layout, served to
// hostCopyRow, and an identity conversion.
struct Source {
  static Source*& current() {
    static Source* s = nullptr;
    return s;
  }

  Source(int32_t bpp, int32_t width, int32_t height, int32_t colors, int32_t orientation)
      : colors(colors) {
    current() = this;
    stride = static_cast<int32_t>(rasflt::rowStrideFor(bpp, width));
    pixels.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
    // Runs and single bytes, the escape byte among them.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<unsigned char>(i % 11 < 5 ? 0x80 + i / 11 : i * 37 + 1);
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bpp;
    bitmap.orientation = orientation;
    hostBitmapAttach(&bitmap, pixels.data(), stride, height, nullptr);
    converted = bitmap;
    converted.colorCount = colors;
    rowData.resize(static_cast<size_t>(stride));
    palette.assign(8 + 4 * static_cast<size_t>(colors), 0);
    for (int32_t i = 0; i < colors; ++i) {
      palette[8 + 4 * i + 0] = static_cast<unsigned char>(i * 3);
      palette[8 + 4 * i + 1] = static_cast<unsigned char>(255 - i);
      palette[8 + 4 * i + 2] = static_cast<unsigned char>(i * 11 + 7);
    }
  }
  ~Source() { current() = nullptr; }

  Bytes row(int32_t index) const {
    auto at = pixels.begin() + static_cast<ptrdiff_t>(index) * stride;
    return Bytes(at, at + stride);
  }

  static int32_t FLT_CALL prepare(FltBitmap*, FltBitmap** conv, int32_t, uint32_t*,
                                  unsigned char** rows, int32_t, FltHostValue, FltHostValue,
                                  FltPaletteBlock** pal) {
    Source& s = *current();
    *conv = &s.converted;
    *rows = s.rowData.data();
    *pal = reinterpret_cast<FltPaletteBlock*>(s.palette.data());
    return 1;
  }
  static int32_t FLT_CALL release(FltBitmap*, FltBitmap**, uint32_t*, unsigned char**,
                                  FltPaletteBlock**) {
    ++current()->releases;
    return 1;
  }
  static int32_t FLT_CALL convert(FltBitmap*, FltBitmap*, unsigned char* rows, int32_t index,
                                  int32_t, uint32_t, FltHostValue, FltHostValue, FltPaletteBlock*) {
    const Bytes r = current()->row(index);
    memcpy(rows, r.data(), r.size());
    return 1;
  }

  int32_t save(const char* name, int32_t formatCode) {
    FltSaveRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = name;
    request.bitmap = &bitmap;
    request.bitsPerPixel = bitmap.bitsPerPixel;
    request.formatCode = formatCode;
    request.prepareConversion = &prepare;
    request.releaseConversion = &release;
    request.convertRow = &convert;
    return fltSave(&request);
  }

  int32_t colors;
  int32_t stride = 0;
  Bytes pixels, rowData, palette;
  FltBitmap bitmap, converted;
  int releases = 0;
};

// The loading side: a bitmap with palette storage and a row callback that
// keeps what it is given.
struct Loaded {
  static int32_t FLT_CALL onRow(FltFormatInfo*, FltBitmap*, unsigned char* row, int32_t,
                                int32_t index, int32_t, FltHostValue data) {
    Loaded& l = *reinterpret_cast<Loaded*>(data);
    l.indices.push_back(index);
    l.rows.emplace_back(row, row + l.stride);
    return 1;
  }

  FltBitmap bitmap;
  FltPaletteEntry palette[HOST_PALETTE_SIZE];
  FltFormatInfo info;
  size_t stride = 0;
  std::vector<int32_t> indices;
  std::vector<Bytes> rows;
};

struct Case {
  int32_t bpp, width, height, colors, formatCode, orientation;
};

std::string describe(const Case& c) {
  return std::to_string(c.bpp) + " bpp, " + std::to_string(c.width) + "x" +
         std::to_string(c.height) + ", " +
         (c.formatCode == FLT_FORMAT_RASTER_RLE ? "type 2" : "type 1") +
         (c.orientation == FLT_ORIENT_BOTTOM_UP ? ", bottom-up" : ", top-down");
}

TEST(RoundTrip, SavedFilesLoadBackToTheSameRowsAndPalette) {
  std::vector<Case> cases;
  for (int32_t bpp : {1, 4, 8, 24, 32})
    for (int32_t width : {1, 13, 16, 33})  // odd and even widths, odd and even row bytes
      for (int32_t formatCode : {FLT_FORMAT_RASTER, FLT_FORMAT_RASTER_RLE})
        for (int32_t orientation : {FLT_ORIENT_TOP_DOWN, FLT_ORIENT_BOTTOM_UP})
          cases.push_back({bpp, width, 7,
                           bpp == 1   ? 2
                           : bpp == 4 ? 16
                           : bpp == 8 ? 200
                                      : 0,
                           formatCode, orientation});
  // One image large enough to stream through several 32768-byte buffer loads.
  cases.push_back({24, 301, 97, 0, FLT_FORMAT_RASTER, FLT_ORIENT_BOTTOM_UP});
  cases.push_back({24, 301, 97, 0, FLT_FORMAT_RASTER_RLE, FLT_ORIENT_TOP_DOWN});

  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    kernel().reset();
    Source source(c.bpp, c.width, c.height, c.colors, c.orientation);
    ASSERT_EQ(source.save("rt.ras", c.formatCode), FLT_SUCCESS);
    EXPECT_EQ(source.releases, 1);

    Loaded loaded;
    loaded.stride = static_cast<size_t>(source.stride);
    memset(&loaded.info, 0, sizeof loaded.info);
    const int32_t handle = kernel().open("rt.ras", HOST_O_BINARY, HOST_S_IREAD);
    ASSERT_GE(handle, 0);
    FltProbeRequest probe;
    memset(&probe, 0, sizeof probe);
    probe.fileHandle = handle;
    probe.formatInfo = &loaded.info;
    ASSERT_EQ(fltInfo(&probe), FLT_SUCCESS);
    (void)kernel().close(handle);
    EXPECT_EQ(loaded.info.width, c.width);
    EXPECT_EQ(loaded.info.height, c.height);
    EXPECT_EQ(loaded.info.bitsPerPixel, c.bpp);
    EXPECT_STREQ(loaded.info.compressionName,
                 c.formatCode == FLT_FORMAT_RASTER_RLE ? "Run Length" : "None");

    memset(&loaded.bitmap, 0, sizeof loaded.bitmap);
    memset(loaded.palette, 0xAB, sizeof loaded.palette);
    loaded.bitmap.width = c.width;
    loaded.bitmap.height = c.height;
    loaded.bitmap.bitsPerPixel = c.bpp;
    loaded.bitmap.colorCount = -1;
    loaded.bitmap.orientation = 77;
    hostBitmapAttach(&loaded.bitmap, nullptr, 0, 0, loaded.palette);
    FltLoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = "rt.ras";
    request.bitmap = &loaded.bitmap;
    request.rowCallback = &Loaded::onRow;
    request.callbackData = reinterpret_cast<FltHostValue>(&loaded);
    request.readBufferSize = 4096;
    request.formatInfo = &loaded.info;
    ASSERT_EQ(fltLoad(&request), FLT_SUCCESS);

    ASSERT_EQ(loaded.rows.size(), static_cast<size_t>(c.height));
    for (int32_t i = 0; i < c.height; ++i) {
      const int32_t from = c.orientation == FLT_ORIENT_BOTTOM_UP ? c.height - 1 - i : i;
      EXPECT_EQ(loaded.indices[i], i);
      EXPECT_EQ(loaded.rows[i], source.row(from)) << "row " << i;
    }
    EXPECT_EQ(loaded.bitmap.orientation, FLT_ORIENT_TOP_DOWN);
    EXPECT_EQ(loaded.bitmap.colorOrder, FLT_ORDER_BGR);
    if (c.colors > 0) {
      EXPECT_EQ(loaded.bitmap.colorCount, c.colors);
      for (int32_t i = 0; i < c.colors; ++i) {
        const unsigned char* want = source.palette.data() + 8 + 4 * i;
        EXPECT_EQ(loaded.palette[i].blue, want[0]) << "colour " << i;
        EXPECT_EQ(loaded.palette[i].green, want[1]) << "colour " << i;
        EXPECT_EQ(loaded.palette[i].red, want[2]) << "colour " << i;
      }
    } else {
      EXPECT_EQ(loaded.bitmap.colorCount, -1);  // no map, no built-in palette at 24 and 32 bits
    }
    EXPECT_EQ(kernel().liveBlocks(), 0);
    EXPECT_EQ(kernel().openHandles(), 0);
  }
}

}  // namespace
