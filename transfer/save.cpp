// SPDX-License-Identifier: MIT
#include "transfer/save.h"

#include <stddef.h>
#include <string.h>

#include "host/memory.h"
#include "rasflt/hostkern.h"
#include "raster/byterun.h"
#include "raster/colour_map.h"
#include "raster/header.h"
#include "raster/rows.h"

namespace rasflt {
namespace {

// The output buffer: the header, the colour map and, on the type-1 path, the
// rows streamed behind them.
constexpr uint32_t kOutputSize = 32768;
// The header and the map must fit the output buffer: 32 + 3 * 10912 = 32768.
constexpr int32_t kMaxColors = static_cast<int32_t>((kOutputSize - kHeaderSize) / 3);
// ras_width and ras_height carry 16 bits.
constexpr int32_t kMaxSide = 65535;

constexpr int32_t kCreateFlags = HOST_O_BINARY | HOST_O_TRUNC | HOST_O_CREAT | HOST_O_RDWR;
constexpr int32_t kCreateMode = HOST_S_IWRITE;

// convertFlags lies in a byte-packed record; its address is taken from the
// record's bytes (it is 4-byte aligned whenever the record is).
uint32_t* convertFlagsOf(FltSaveRequest* request) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(request) +
                                     offsetof(FltSaveRequest, convertFlags));
}

// True when hostWrite wrote exactly `asked` bytes. The count is read as the
// host's unsigned 32-bit count; every other value, negative ones included,
// is a failed write.
bool wroteAll(int32_t written, uint32_t asked) { return static_cast<uint32_t>(written) == asked; }

// The host's conversion: the three slots that prepareConversion fills, and
// releaseConversion called with their addresses when the guard goes away,
// once, if prepare() was called. Declared before the file and the buffers,
// so that it is given back last.
class Conversion {
 public:
  Conversion(FltSaveRequest* request, FltBitmap* source) : request_(request), source_(source) {}
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;
  ~Conversion() {
    if (prepared_)
      (void)request_->releaseConversion(source_, &converted, convertFlagsOf(request_), &rowData,
                                        &palette);  // its result carries nothing
  }

  // Clears the slots and calls prepareConversion; returns its result.
  [[nodiscard]] int32_t prepare() {
    converted = nullptr;
    rowData = nullptr;
    palette = nullptr;
    prepared_ = true;
    return request_->prepareConversion(source_, &converted, request_->bitsPerPixel,
                                       convertFlagsOf(request_), &rowData, 1, request_->convertArg1,
                                       request_->convertArg2, &palette);
  }

  FltBitmap* converted = nullptr;
  unsigned char* rowData = nullptr;
  FltPaletteBlock* palette = nullptr;

 private:
  FltSaveRequest* request_;
  FltBitmap* source_;
  bool prepared_ = false;
};

// The row walk over the source bitmap: bottom-up bitmaps from the last row
// to row 0, every other orientation from row 0 on.
struct RowWalk {
  int32_t first;
  int32_t step;
  int32_t count;
  int32_t at(int32_t i) const { return first + step * i; }
};

RowWalk rowWalkFor(int32_t orientation, int32_t height) {
  if (orientation == FLT_ORIENT_BOTTOM_UP) return RowWalk{height - 1, -1, height};
  return RowWalk{0, 1, height};
}

// The header of the file: `width` and `height` are 0 to 65535, `colors` is
// 0 to kMaxColors (0 above 8 bits). An image without colours gets map type 0
// and no map, which every reader takes (the loader gives it the same built-in
// palette as an empty map of type 1). ras_length is `length`.
RasterHeader headerFor(int32_t bitsPerPixel, uint32_t rasType, uint32_t width, uint32_t height,
                       uint32_t colors, uint32_t length) {
  RasterHeader header;
  header.width = width;
  header.height = height;
  header.depth = static_cast<uint32_t>(bitsPerPixel);
  header.length = length;
  header.type = rasType;
  header.mapType = colors > 0 ? kMapEqualRgb : kMapNone;
  header.mapLength = 3 * colors;
  return header;
}

// Writes the header and the planar colour map (all reds, all greens, all
// blues) of `header.mapLength` / 3 colours of `palette` at the start of
// `out`; `palette` is not null when there are colours. Returns the fill
// position behind them.
uint32_t buildHeaderAndMap(unsigned char* out, const RasterHeader& header,
                           const FltPaletteBlock* palette) {
  writeHeader(header, out);
  planarMapFromPalette(palette, header.mapLength / 3, out + kHeaderSize);
  return kHeaderSize + header.mapLength;
}

// Type 1: each row through convertRow, streamed through the output buffer,
// which already holds `fill` bytes of header and map. Writes of exactly
// kOutputSize bytes as the buffer fills, then one write of the rest (also of
// 0 bytes). Returns FLT_SUCCESS, FLT_ERR_WRITE or convertRow's result.
[[nodiscard]] int32_t writeStandard(FltSaveRequest* request, FltBitmap* source,
                                    const Conversion& conversion, int32_t handle,
                                    unsigned char* out, uint32_t fill, uint32_t rowStride,
                                    const RowWalk& walk) {
  for (int32_t i = 0; i < walk.count; ++i) {
    const int32_t result = request->convertRow(
        source, conversion.converted, conversion.rowData, walk.at(i), 1, *convertFlagsOf(request),
        request->convertArg1, request->convertArg2, conversion.palette);
    if (result != 1) return result;
    const unsigned char* row = conversion.rowData;
    uint32_t left = rowStride;
    while (left > 0) {
      const uint32_t room = kOutputSize - fill;
      const uint32_t part = left < room ? left : room;
      memcpy(out + fill, row, part);
      fill += part;
      row += part;
      left -= part;
      if (fill == kOutputSize) {
        if (!wroteAll(hostWrite(handle, out, kOutputSize), kOutputSize)) return FLT_ERR_WRITE;
        fill = 0;
      }
    }
  }
  return wroteAll(hostWrite(handle, out, fill), fill) ? FLT_SUCCESS : FLT_ERR_WRITE;
}

// Type 2: every row copied unconverted out of the source bitmap and the whole
// image encoded at once; then the header and map, whose ras_length now holds
// the stream's length, in one write and the stream in another. A failure
// before the first write leaves the file empty. A save with no rows asks for
// no encoding buffers and writes only the header and map. Returns
// FLT_SUCCESS, FLT_ERR_WRITE, FLT_ERR_NOMEM or FLT_ERR_FORMAT.
[[nodiscard]] int32_t writeEncoded(FltBitmap* source, int32_t handle, unsigned char* out,
                                   RasterHeader header, uint32_t fill, uint32_t rowStride,
                                   const RowWalk& walk) {
  if (walk.count == 0)
    return wroteAll(hostWrite(handle, out, fill), fill) ? FLT_SUCCESS : FLT_ERR_WRITE;

  const uint64_t rawSize = static_cast<uint64_t>(rowStride) * static_cast<uint64_t>(walk.count);
  HostBlock encoded;
  if (!encoded.allocate(2 * rawSize)) return FLT_ERR_NOMEM;
  HostBlock raw;
  if (!raw.allocate(rawSize)) return FLT_ERR_NOMEM;
  HostBlock row;
  if (!row.allocate(rowStride)) return FLT_ERR_NOMEM;

  // rawSize fits in 32 bits here: twice it was allocated.
  const int32_t stride = static_cast<int32_t>(rowStride);
  unsigned char* placed = raw.data();
  for (int32_t i = 0; i < walk.count; ++i) {
    if (hostCopyRow(source, row.data(), walk.at(i), stride) != stride) return FLT_ERR_FORMAT;
    memcpy(placed, row.data(), rowStride);
    placed += rowStride;
  }
  const uint32_t count = encodeByteRuns(raw.data(), static_cast<uint32_t>(rawSize), encoded.data());
  header.length = rasLengthFor(count);
  writeHeader(header, out);
  if (!wroteAll(hostWrite(handle, out, fill), fill)) return FLT_ERR_WRITE;
  return wroteAll(hostWrite(handle, encoded.data(), count), count) ? FLT_SUCCESS : FLT_ERR_WRITE;
}

}  // namespace

int32_t save(FltSaveRequest* request) {
  if (request == nullptr || request->fileName == nullptr || request->bitmap == nullptr ||
      request->prepareConversion == nullptr || request->releaseConversion == nullptr)
    return FLT_ERR_NULL;
  const bool encodedType = request->formatCode == FLT_FORMAT_RASTER_RLE;
  if (!encodedType && request->convertRow == nullptr) return FLT_ERR_NULL;
  const int32_t bitsPerPixel = request->bitsPerPixel;
  if (!hasRowLayout(bitsPerPixel)) return FLT_ERR_BPP;
  if (bitsPerPixel > 8) *convertFlagsOf(request) |= FLT_CONVERT_DEEP;

  FltBitmap* const source = request->bitmap;
  Conversion conversion(request, source);
  const int32_t prepared = conversion.prepare();
  if (prepared < 1) return prepared;

  // Refused before hostOpen, so that an existing file is not cut to nothing
  // for a save that cannot succeed.
  // The converted bitmap's fields are read once: what is checked is what is used.
  const FltBitmap* converted = conversion.converted;
  if (converted == nullptr) return FLT_ERR_FORMAT;
  const int32_t width = converted->width;
  const int32_t height = converted->height;
  const int32_t colors = bitsPerPixel <= 8 ? converted->colorCount : 0;
  if (width < 0 || width > kMaxSide) return FLT_ERR_FORMAT;
  if (height < 0 || height > kMaxSide) return FLT_ERR_FORMAT;
  if (colors < 0 || colors > kMaxColors) return FLT_ERR_FORMAT;
  if (colors > 0 && conversion.palette == nullptr) return FLT_ERR_FORMAT;
  const int32_t sourceHeight = source->height;
  if (sourceHeight < 0) return FLT_ERR_FORMAT;
  if (!encodedType && sourceHeight > 0 && conversion.rowData == nullptr) return FLT_ERR_FORMAT;

  HostFile file;
  if (!file.open(request->fileName, kCreateFlags, kCreateMode)) return FLT_ERR_CREATE;

  // At most 4 * 65535 bytes, given the width check above.
  const uint32_t rowStride = static_cast<uint32_t>(evenRowStride(rowBytesFor(bitsPerPixel, width)));

  HostBlock output;
  if (!output.allocate(kOutputSize)) return FLT_ERR_NOMEM;
  // Type 1 stores every row written with its fill byte; type 2 sets the
  // length once the stream is encoded.
  const uint32_t length =
      encodedType
          ? 0
          : rasLengthFor(static_cast<uint64_t>(rowStride) * static_cast<uint64_t>(sourceHeight));
  const RasterHeader header = headerFor(
      bitsPerPixel, encodedType ? kTypeByteEncoded : kTypeStandard, static_cast<uint32_t>(width),
      static_cast<uint32_t>(height), static_cast<uint32_t>(colors), length);
  const uint32_t fill = buildHeaderAndMap(output.data(), header, conversion.palette);

  const RowWalk walk = rowWalkFor(source->orientation, sourceHeight);
  if (encodedType)
    return writeEncoded(source, file.handle(), output.data(), header, fill, rowStride, walk);
  return writeStandard(request, source, conversion, file.handle(), output.data(), fill, rowStride,
                       walk);
}

}  // namespace rasflt
