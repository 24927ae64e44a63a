// SPDX-License-Identifier: MIT
#include "transfer/load.h"

#include <string.h>

#include "host/memory.h"
#include "rasflt/hostkern.h"
#include "raster/byterun.h"
#include "raster/colour_map.h"
#include "raster/header.h"
#include "raster/rows.h"
#include "transfer/byte_reader.h"

namespace rasflt {
namespace {

// Read only, no text translation; read permission.
constexpr int32_t kOpenFlags = HOST_O_BINARY;
constexpr int32_t kOpenMode = HOST_S_IREAD;

// The loader reads the header from the low half of ras_type to its end
// (bytes 22 to 31): ras_type, ras_maptype and ras_maplength.
constexpr uint32_t kTailStart = lowHalfOf(kFieldType);
constexpr uint32_t kTailBytes = kHeaderSize - kTailStart;

// A map of up to this many bytes is read in one piece: 256 colours a plane.
constexpr uint32_t kMapStorage = 3 * kPaletteSize;

// What a load holds, and the one place that gives it back: the work buffer,
// the row buffer, the read buffer, then the file, whichever of them the load
// got before it returned.
class LoadHold {
 public:
  LoadHold() = default;
  LoadHold(const LoadHold&) = delete;
  LoadHold& operator=(const LoadHold&) = delete;
  ~LoadHold() {
    work.release();
    row.release();
    readBuffer.release();
    file.close();
  }

  HostFile file;
  HostBlock readBuffer;
  HostBlock work;  // type 2: the whole image, decoded
  HostBlock row;
};

// The load's view of the host's records and of the file, taken once,
// whatever the callback does to the records later.
struct LoadPlan {
  FltFormatInfo* info = nullptr;  // handed to the callback as it was given
  FltBitmap* bitmap = nullptr;
  int32_t width = 0;         // format info
  int32_t height = 0;        // format info: the rows delivered
  int32_t depth = 0;         // format info
  int32_t bitmapHeight = 0;  // the work buffer's rows; the last-row flag
  uint32_t readBufferSize = 0;
  int32_t fileSize = 0;
  RasterHeader header;  // ras_type, ras_maptype and ras_maplength are read
  uint64_t rowStride = 0;
  int32_t dataStart = 0;
};

bool acceptedBitmapDepth(int32_t bitsPerPixel) {
  return bitsPerPixel == 16 || hasRowLayout(bitsPerPixel);
}

// Reads exactly `count` bytes at the current position. False when the read
// comes up short.
[[nodiscard]] bool readExactly(int32_t handle, unsigned char* to, uint32_t count) {
  return hostRead(handle, to, count) == static_cast<int32_t>(count);
}

// Takes the file size and the header fields from ras_type on.
//
// FLT_ERR_READ when the size cannot be had or fewer than 10 bytes are read
// at offset 22.
[[nodiscard]] int32_t readHeaderTail(int32_t handle, LoadPlan* plan) {
  plan->fileSize = hostSeek(handle, 0, HOST_SEEK_END);
  if (plan->fileSize < 0) return FLT_ERR_READ;
  (void)hostSeek(handle, kTailStart, HOST_SEEK_SET);  // only positions; the read is tested
  unsigned char bytes[kHeaderSize] = {};
  if (!readExactly(handle, bytes + kTailStart, kTailBytes)) return FLT_ERR_READ;
  plan->header = readHeader(bytes);
  return FLT_SUCCESS;
}

// Reads the planar RMT_EQUAL_RGB map of `mapLength` > 0 bytes that begins at
// offset 32 (the file positioned there) and leaves the file at its end.
//
// A map of up to 768 bytes is read in one piece. A longer one holds more
// colours than a palette takes: the first 256 colours of each plane are read
// where the planes lie (red at map offset 0, green at n, blue at 2n, with
// n = mapLength / 3) and the rest of the map is passed over, so the pixel
// data still begin at 32 + mapLength.
//
// FLT_ERR_READ when a read comes up short, the map reaches past `fileSize`,
// or a positioning seek reports a negative position.
[[nodiscard]] int32_t readEqualRgbMap(int32_t handle, int64_t fileSize, uint32_t mapLength,
                                      Palette* palette) {
  unsigned char map[kMapStorage];
  const uint32_t n = mapLength / 3;
  if (mapLength <= kMapStorage) {
    if (!readExactly(handle, map, mapLength)) return FLT_ERR_READ;
    paletteFromPlanarMap(map, n, n, palette);
    return FLT_SUCCESS;
  }
  for (uint32_t p = 0; p < 3; ++p) {
    const int64_t at = int64_t{kHeaderSize} + int64_t{p} * n;
    if (p > 0 && hostSeek(handle, static_cast<int32_t>(at), HOST_SEEK_SET) < 0) return FLT_ERR_READ;
    if (!readExactly(handle, map + p * kPaletteSize, kPaletteSize)) return FLT_ERR_READ;
  }
  const int64_t end = int64_t{kHeaderSize} + mapLength;
  if (end > fileSize) return FLT_ERR_READ;
  if (hostSeek(handle, static_cast<int32_t>(end), HOST_SEEK_SET) < 0) return FLT_ERR_READ;
  paletteFromPlanarMap(map, kPaletteSize, kPaletteSize, palette);
  return FLT_SUCCESS;
}

// Step past the header: reads the colour map (map type 1 with a length above
// 0) or passes over its bytes and picks a built-in palette by the format-info
// depth. On success the file stands at the data start, 32 + mapLength.
//
// FLT_ERR_READ when the map is read short, reaches past the end of the file,
// or a seek reports a negative position.
[[nodiscard]] int32_t takeColourMap(int32_t handle, const LoadPlan& plan, Palette* palette) {
  const uint32_t mapLength = plan.header.mapLength;
  if (plan.header.mapType == kMapEqualRgb && mapLength > 0)
    return readEqualRgbMap(handle, plan.fileSize, mapLength, palette);
  if (int64_t{kHeaderSize} + mapLength > plan.fileSize) return FLT_ERR_READ;
  if (hostSeek(handle, static_cast<int32_t>(mapLength), HOST_SEEK_CUR) < 0) return FLT_ERR_READ;
  builtInPalette(plan.header.mapType, plan.depth, palette);
  return FLT_SUCCESS;
}

// Decides the bytes one row occupies in the file (storedRowStride): a plain
// file's rows without a fill byte when the pixel data come to exactly
// height x rowBytes. The end of the file is found with a seek from the data
// start, and the file is put back there.
//
// FLT_ERR_READ when the data start or the end of the file cannot be had.
[[nodiscard]] int32_t decideRowStride(int32_t handle, LoadPlan* plan) {
  const uint64_t rowBytes = rowBytesFor(plan->depth, plan->width);
  plan->rowStride = evenRowStride(rowBytes);
  if (plan->header.type == kTypeByteEncoded) return FLT_SUCCESS;
  const int32_t start = hostSeek(handle, 0, HOST_SEEK_CUR);
  if (start < 0) return FLT_ERR_READ;
  const int32_t end = hostSeek(handle, 0, HOST_SEEK_END);
  if (end < 0) return FLT_ERR_READ;
  (void)hostSeek(handle, start, HOST_SEEK_SET);  // back to a position the kernel just gave
  if (plan->height >= 0 && end >= start) {
    plan->rowStride = storedRowStride(plan->header.type, static_cast<uint64_t>(end - start),
                                      static_cast<uint64_t>(plan->height), rowBytes);
  }
  return FLT_SUCCESS;
}

// Gives the bitmap its palette (when there is one), orientation and colour
// order. These stay set whatever happens later in the load.
void setUpBitmap(FltBitmap* bitmap, const Palette& palette, uint32_t type) {
  if (palette.count > 0) {
    const int32_t count = static_cast<int32_t>(palette.count);
    bitmap->colorCount = count;
    (void)hostSetPalette(bitmap, palette.entries, count);  // the host's own business
  }
  bitmap->orientation = FLT_ORIENT_TOP_DOWN;
  bitmap->colorOrder = type == kTypeFormatRgb ? FLT_ORDER_RGB : FLT_ORDER_BGR;
}

// Type 2: decodes the whole image before the first row goes out, into
// rowStride x the bitmap's height bytes (no rows for a height below 1).
// Decoding stops where the work buffer ends; what it did not reach is zero.
//
// FLT_ERR_NOMEM when the work buffer cannot be had, its size beyond what
// hostAlloc takes included.
[[nodiscard]] int32_t decodeWholeImage(const LoadPlan& plan, ByteReader* reader, HostBlock* work) {
  const uint64_t rows = plan.bitmapHeight > 0 ? static_cast<uint64_t>(plan.bitmapHeight) : 0;
  // rowStride < 2^33 and rows < 2^31, so the product fits 64 bits; a size
  // beyond what hostAlloc takes is refused without calling it.
  const uint64_t size = plan.rowStride * rows;
  if (!work->allocate(size)) return FLT_ERR_NOMEM;
  // Both positions are non-negative 32-bit values, so the count fits.
  const uint32_t inputCount =
      plan.fileSize > plan.dataStart ? static_cast<uint32_t>(plan.fileSize - plan.dataStart) : 0;
  const uint32_t decoded =
      decodeByteRuns(*reader, inputCount, work->data(), static_cast<uint32_t>(size));
  memset(work->data() + decoded, 0, static_cast<size_t>(size - decoded));
  return FLT_SUCCESS;
}

// FLT_ROW_BASE on every row, FLT_ROW_FIRST on row 0, FLT_ROW_LAST on the row
// whose index is the bitmap's height - 1 (so on none when it is 0 or less).
int32_t rowFlags(int32_t index, int32_t bitmapHeight) {
  int32_t flags = FLT_ROW_BASE;
  if (index == 0) flags |= FLT_ROW_FIRST;
  if (int64_t{index} == int64_t{bitmapHeight} - 1) flags |= FLT_ROW_LAST;
  return flags;
}

// Hands the format-info height's rows to the callback, top row first: from
// the work buffer for type 2 (zeros for a row beyond the bitmap's height),
// else from the reader.
//
// FLT_ERR_NOMEM when the row buffer cannot be had; the callback's result
// when it returns anything but 1.
[[nodiscard]] int32_t deliverRows(FltLoadRequest* request, const LoadPlan& plan, ByteReader* reader,
                                  const HostBlock& work, HostBlock* row) {
  if (!row->allocate(plan.rowStride)) return FLT_ERR_NOMEM;
  const size_t stride = static_cast<size_t>(plan.rowStride);  // fits: hostAlloc took it
  const int64_t decodedRows = plan.rowStride == 0 ? 0 : plan.bitmapHeight;
  const bool encoded = plan.header.type == kTypeByteEncoded;
  for (int32_t i = 0; i < plan.height; ++i) {
    if (!encoded)
      reader->copy(row->data(), plan.rowStride);
    else if (i < decodedRows)
      memcpy(row->data(), work.data() + static_cast<size_t>(i) * stride, stride);
    else
      memset(row->data(), 0, stride);
    const int32_t result =
        request->rowCallback(plan.info, plan.bitmap, row->data(), rowFlags(i, plan.bitmapHeight), i,
                             1, request->callbackData);
    if (result != FLT_SUCCESS) return result;
  }
  return FLT_SUCCESS;
}

}  // namespace

int32_t load(FltLoadRequest* request) {
  if (request == nullptr || request->fileName == nullptr || request->bitmap == nullptr ||
      request->rowCallback == nullptr)
    return FLT_ERR_NULL;
  FltBitmap* const bitmap = request->bitmap;
  if (!acceptedBitmapDepth(bitmap->bitsPerPixel)) return FLT_ERR_BPP;
  FltFormatInfo* const info = request->formatInfo;
  if (info == nullptr || info->formatCode != FLT_FORMAT_RASTER) return FLT_ERR_FORMAT;
  if (request->readBufferSize < 1) return FLT_ERR_NOMEM;  // no read buffer can be had

  LoadPlan plan;
  plan.info = info;
  plan.bitmap = bitmap;
  plan.width = info->width;
  plan.height = info->height;
  plan.depth = info->bitsPerPixel;
  plan.bitmapHeight = bitmap->height;
  plan.readBufferSize = static_cast<uint32_t>(request->readBufferSize);

  LoadHold hold;
  if (!hold.file.open(request->fileName, kOpenFlags, kOpenMode)) return FLT_ERR_OPEN;
  const int32_t handle = hold.file.handle();
  int32_t status = readHeaderTail(handle, &plan);
  if (status != FLT_SUCCESS) return status;
  Palette palette;
  memset(&palette, 0, sizeof palette);
  status = takeColourMap(handle, plan, &palette);
  if (status != FLT_SUCCESS) return status;
  if (!hasRowLayout(plan.depth)) return FLT_ERR_FORMAT;  // the bitmap is untouched
  status = decideRowStride(handle, &plan);
  if (status != FLT_SUCCESS) return status;

  setUpBitmap(bitmap, palette, plan.header.type);

  if (!hold.readBuffer.allocate(plan.readBufferSize)) return FLT_ERR_NOMEM;
  plan.dataStart = hostSeek(handle, 0, HOST_SEEK_CUR);
  if (plan.dataStart < 0) return FLT_ERR_READ;
  ByteReader reader(handle, hold.readBuffer.data(), plan.readBufferSize);
  reader.refill();
  if (plan.header.type == kTypeByteEncoded) {
    status = decodeWholeImage(plan, &reader, &hold.work);
    if (status != FLT_SUCCESS) return status;
  }
  return deliverRows(request, plan, &reader, hold.work, &hold.row);
}

}  // namespace rasflt
