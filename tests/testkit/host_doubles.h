// SPDX-License-Identifier: MIT
// The host side of a test: request builders for fltInfo, fltLoad and
// fltSave, a row recorder for loads, and an identity conversion for saves,
// with the file a correct save of it makes.
#ifndef RASFLT_TESTKIT_HOST_DOUBLES_H
#define RASFLT_TESTKIT_HOST_DOUBLES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "rasflt/hostkern.h"
#include "rasflt/rasflt.h"

namespace testkit {

using Bytes = std::vector<unsigned char>;

// A probe request for an open handle, filling *info.
FltProbeRequest probeRequest(int32_t handle, FltFormatInfo* info);

// ---- Loading ----------------------------------------------------------------

// What the row callback was given for one row.
struct Row {
  FltFormatInfo* info;
  FltBitmap* bitmap;
  int32_t flags, index, count;
  FltHostValue data;
  Bytes bytes;
};

// The row callback of a load: copies `rowLength` bytes of each row (under the
// sanitizers a row buffer shorter than that is caught here) and answers
// `stopWith` on row `stopAt`, 1 on every other row. It finds the recorder
// through the request's callbackData.
struct RowRecorder {
  size_t rowLength = 0;
  int32_t stopAt = -1;
  int32_t stopWith = 1;
  std::vector<Row> rows;

  static int32_t FLT_CALL onRow(FltFormatInfo* info, FltBitmap* bitmap, unsigned char* row,
                                int32_t flags, int32_t index, int32_t count, FltHostValue data);
  std::vector<Bytes> rowBytes() const;
  std::vector<int32_t> flags() const;
};

// A load of one file: the format record, the bitmap with palette storage,
// the request and its recorder. Every field starts as junk, so nothing the
// module relies on is set by chance.
struct LoadCase {
  static constexpr int32_t kUntouched = 0x5EED;  // bitmap fields before a load

  LoadCase();
  // Serves `bytes` as in.ras through the scripted kernel and sets up a
  // request for a width x height image of `depth` bits (the bitmap of the
  // same size and, where the loader takes the depth, the same depth), whose
  // rows the recorder copies `rowLength` bytes of.
  void prepare(const Bytes& bytes, int32_t width, int32_t height, int32_t depth, size_t rowLength);
  int32_t run() { return fltLoad(&request); }
  // True when the load set no bitmap field and no palette.
  bool bitmapUntouched() const;

  FltFormatInfo info;
  FltBitmap bitmap;
  FltLoadRequest request;
  FltPaletteEntry palette[HOST_PALETTE_SIZE];
  RowRecorder recorder;
};

// ---- Saving -----------------------------------------------------------------

constexpr int32_t kTypeStandard = FLT_FORMAT_RASTER;
constexpr int32_t kTypeEncoded = FLT_FORMAT_RASTER_RLE;

// A small host for fltSave: a source bitmap whose rows the scripted kernel
// serves through hostCopyRow, a converted bitmap of the same size, a row data
// buffer, a palette block, and the three conversion callbacks, which record
// what they were given. The conversion is the identity: convertRow hands out
// the source row. prepareConversion and convertRow find the host through
// convertArg1, releaseConversion through the request whose flags it is given.
class SaveHost {
 public:
  struct PrepareCall {
    FltBitmap* source;
    FltBitmap** converted;
    int32_t bitsPerPixel;
    uint32_t* flags;
    uint32_t flagsSeen;
    unsigned char** rowData;
    int32_t count;
    FltHostValue arg1, arg2;
    FltPaletteBlock** palette;
    bool slotsClear;
    int kernelCalls;
  };
  struct ConvertCall {
    FltBitmap* source;
    FltBitmap* converted;
    unsigned char* rowData;
    int32_t rowIndex;
    int32_t count;
    uint32_t flags;
    FltHostValue arg1, arg2;
    FltPaletteBlock* palette;
  };
  struct ReleaseCall {
    FltBitmap* source;
    FltBitmap** converted;
    uint32_t* flags;
    unsigned char** rowData;
    FltPaletteBlock** palette;
    int liveBlocks, openHandles, kernelCalls;
  };
  static constexpr FltHostValue kArg2 = 0x5EED2;

  // The image: `bpp` bits per pixel, width x height, `colors` palette
  // colours, saved to out.ras with `formatCode` from a bitmap of `orientation`.
  SaveHost(int32_t bpp, int32_t width, int32_t height, int32_t colors = 0,
           int32_t formatCode = kTypeStandard, int32_t orientation = FLT_ORIENT_TOP_DOWN);
  SaveHost(const SaveHost&) = delete;
  SaveHost& operator=(const SaveHost&) = delete;

  // Serves the current `pixels` to hostCopyRow (call again after resizing).
  void attach();
  int32_t save() { return fltSave(&owned_.request); }

  FltPaletteBlock* paletteBlock() {
    return reinterpret_cast<FltPaletteBlock*>(paletteBytes.data());
  }
  // Source row `index` as the saver should write it.
  Bytes row(int32_t index) const;
  // The rows in the order of the walk.
  Bytes rowsInWalkOrder() const;
  // The planar map: reds, greens, blues.
  Bytes planarMap() const;
  std::vector<int32_t> convertedRows() const;
  // The file a correct save of this image makes, built by a writer of its
  // own: the header, the map and the rows in walk order (encoded with the
  // reference encoder on type 2).
  Bytes expectedFile() const;

  FltBitmap source;
  FltBitmap converted;
  int32_t stride = 0;
  Bytes pixels;
  Bytes rowData;
  Bytes paletteBytes;
  FltSaveRequest& request;

  // Behaviour of the callbacks.
  int32_t prepareResult = 1;
  uint32_t flagsToAdd = 0;
  bool fillConverted = true, fillRowData = true, fillPalette = true;
  int convertResultAt = 0;  // the convertRow call (from 1) that returns convertResult
  int32_t convertResult = 1;
  bool bumpFlagsPerRow = false;

  std::vector<PrepareCall> prepares;
  std::vector<ConvertCall> converts;
  std::vector<ReleaseCall> releases;

 private:
  // The request and its owner side by side, so that releaseConversion, which
  // is given no convertArg1, finds the host from the flags' address.
  struct OwnedRequest {
    FltSaveRequest request;
    SaveHost* owner;
  };
  static SaveHost& fromArg(FltHostValue arg1) { return *reinterpret_cast<SaveHost*>(arg1); }
  static SaveHost& fromFlags(uint32_t* flags);

  static int32_t FLT_CALL prepare(FltBitmap* src, FltBitmap** conv, int32_t bpp, uint32_t* flags,
                                  unsigned char** rows, int32_t count, FltHostValue a1,
                                  FltHostValue a2, FltPaletteBlock** pal);
  static int32_t FLT_CALL convert(FltBitmap* src, FltBitmap* conv, unsigned char* rows,
                                  int32_t index, int32_t count, uint32_t flags, FltHostValue a1,
                                  FltHostValue a2, FltPaletteBlock* pal);
  static int32_t FLT_CALL release(FltBitmap* src, FltBitmap** conv, uint32_t* flags,
                                  unsigned char** rows, FltPaletteBlock** pal);

  OwnedRequest owned_;
};

// ras_length of a file, or -1 when the file has no header.
int64_t lengthField(const Bytes& file);

}  // namespace testkit

#endif  // RASFLT_TESTKIT_HOST_DOUBLES_H
