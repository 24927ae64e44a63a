// SPDX-License-Identifier: MIT
// Files that fltSave writes, probed with fltInfo and loaded back with
// fltLoad: the same rows, top row first, and the same palette, at every depth,
// for both image types, odd and even widths and both orientations.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "rasflt/rasflt.h"
#include "tests/testkit/host_doubles.h"
#include "tests/testkit/scripted_kernel.h"

using testkit::Bytes;
using testkit::LoadCase;
using testkit::SaveHost;
using testkit::ScriptedKernel;

namespace {

ScriptedKernel& kernel() { return ScriptedKernel::instance(); }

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
    SaveHost source(c.bpp, c.width, c.height, c.colors, c.formatCode, c.orientation);
    // Runs and single bytes, the escape byte among them.
    for (size_t i = 0; i < source.pixels.size(); ++i)
      source.pixels[i] = static_cast<unsigned char>(i % 11 < 5 ? 0x80 + i / 11 : i * 37 + 1);
    source.request.fileName = "rt.ras";
    ASSERT_EQ(source.save(), FLT_SUCCESS);
    EXPECT_EQ(source.releases.size(), 1u);

    LoadCase loaded;
    memset(&loaded.info, 0, sizeof loaded.info);
    const int32_t handle = kernel().open("rt.ras", HOST_O_BINARY, HOST_S_IREAD);
    ASSERT_GE(handle, 0);
    FltProbeRequest probe = testkit::probeRequest(handle, &loaded.info);
    ASSERT_EQ(fltInfo(&probe), FLT_SUCCESS);
    (void)kernel().close(handle);
    EXPECT_EQ(loaded.info.width, c.width);
    EXPECT_EQ(loaded.info.height, c.height);
    EXPECT_EQ(loaded.info.bitsPerPixel, c.bpp);
    EXPECT_STREQ(loaded.info.compressionName,
                 c.formatCode == FLT_FORMAT_RASTER_RLE ? "Run Length" : "None");

    loaded.prepare(kernel().file("rt.ras"), c.width, c.height, c.bpp,
                   static_cast<size_t>(source.stride));
    loaded.bitmap.colorCount = -1;
    ASSERT_EQ(loaded.run(), FLT_SUCCESS);

    ASSERT_EQ(loaded.recorder.rows.size(), static_cast<size_t>(c.height));
    for (int32_t i = 0; i < c.height; ++i) {
      const int32_t from = c.orientation == FLT_ORIENT_BOTTOM_UP ? c.height - 1 - i : i;
      EXPECT_EQ(loaded.recorder.rows[i].index, i);
      EXPECT_EQ(loaded.recorder.rows[i].bytes, source.row(from)) << "row " << i;
    }
    EXPECT_EQ(loaded.bitmap.orientation, FLT_ORIENT_TOP_DOWN);
    EXPECT_EQ(loaded.bitmap.colorOrder, FLT_ORDER_BGR);
    if (c.colors > 0) {
      EXPECT_EQ(loaded.bitmap.colorCount, c.colors);
      for (int32_t i = 0; i < c.colors; ++i) {
        const unsigned char* want = source.paletteBytes.data() + 8 + 4 * i;
        EXPECT_EQ(loaded.palette[i].blue, want[0]) << "colour " << i;
        EXPECT_EQ(loaded.palette[i].green, want[1]) << "colour " << i;
        EXPECT_EQ(loaded.palette[i].red, want[2]) << "colour " << i;
      }
    } else {
      EXPECT_EQ(loaded.bitmap.colorCount, -1);  // no map, no built-in palette at 24 and 32 bits
    }
    EXPECT_EQ(kernel().problems(), "");
  }
}

}  // namespace
