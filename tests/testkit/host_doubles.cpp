// SPDX-License-Identifier: MIT
#include "tests/testkit/host_doubles.h"

#include <string.h>

#include "raster/rows.h"
#include "tests/testkit/raster_file.h"
#include "tests/testkit/reference_codec.h"
#include "tests/testkit/scripted_kernel.h"

namespace testkit {

namespace {
ScriptedKernel& kernel() { return ScriptedKernel::instance(); }
}  // namespace

FltProbeRequest probeRequest(int32_t handle, FltFormatInfo* info) {
  FltProbeRequest request;
  // The fill goes first, so every field but the two set below keeps 0x5A bytes and a probe that
  // reads one of them gets junk, not a lucky zero.
  memset(&request, 0x5A, sizeof request);
  request.fileHandle = handle;
  request.formatInfo = info;
  return request;
}

// ---- Loading ----------------------------------------------------------------

int32_t FLT_CALL RowRecorder::onRow(FltFormatInfo* info, FltBitmap* bitmap, unsigned char* row,
                                    int32_t flags, int32_t index, int32_t count,
                                    FltHostValue data) {
  RowRecorder* r = reinterpret_cast<RowRecorder*>(data);
  // The row is copied during the call, so the record does not depend on what later happens to the
  // buffer. It is stored before the answer is chosen, so the row at stopAt is in the list too.
  r->rows.push_back({info, bitmap, flags, index, count, data, Bytes(row, row + r->rowLength)});
  // With the default stopAt of -1, no row index from 0 up matches, and the load runs to its end.
  return index == r->stopAt ? r->stopWith : 1;
}

std::vector<Bytes> RowRecorder::rowBytes() const {
  std::vector<Bytes> out;
  for (const Row& r : rows) out.push_back(r.bytes);
  return out;
}

std::vector<int32_t> RowRecorder::flags() const {
  std::vector<int32_t> out;
  for (const Row& r : rows) out.push_back(r.flags);
  return out;
}

LoadCase::LoadCase() {
  // Each record gets its own fill byte, which shows in a failed comparison where a stray value
  // came from.
  memset(&info, 0xEE, sizeof info);
  memset(&bitmap, 0xBB, sizeof bitmap);
  memset(&request, 0x5A, sizeof request);
  memset(palette, 0xCC, sizeof palette);
}

// Stores the addresses of this object's members in the request, so the LoadCase must stay where it
// is from here until run() returns. Settings such as stopAt can still be changed in between.
void LoadCase::prepare(const Bytes& bytes, int32_t width, int32_t height, int32_t depth,
                       size_t rowLength) {
  kernel().addFile("in.ras", bytes);
  info.formatCode = FLT_FORMAT_RASTER;
  info.width = width;
  info.height = height;
  info.bitsPerPixel = depth;
  bitmap.width = width;
  bitmap.height = height;
  // A depth outside 1, 4, 8 and 24 gets a 32-bit bitmap: depth 16 gives 32, while formatInfo still
  // says 16.
  bitmap.bitsPerPixel = depth == 1 || depth == 4 || depth == 8 || depth == 24 ? depth : 32;
  // These three markers are what bitmapUntouched() compares with later.
  bitmap.colorCount = kUntouched;
  bitmap.orientation = kUntouched;
  bitmap.colorOrder = kUntouched;
  hostBitmapAttach(&bitmap, nullptr, 0, 0, palette);
  request.fileName = "in.ras";
  request.bitmap = &bitmap;
  request.rowCallback = RowRecorder::onRow;
  request.callbackData = reinterpret_cast<FltHostValue>(&recorder);
  request.readBufferSize = 4096;
  request.formatInfo = &info;
  recorder.rowLength = rowLength;
}

bool LoadCase::bitmapUntouched() const {
  // The markers alone would miss a palette call, so the kernel's call record is checked as well.
  return bitmap.colorCount == kUntouched && bitmap.orientation == kUntouched &&
         bitmap.colorOrder == kUntouched && kernel().countOf(Op::SetPalette) == 0;
}

// ---- Saving -----------------------------------------------------------------

SaveHost::SaveHost(int32_t bpp, int32_t width, int32_t height, int32_t colors, int32_t formatCode,
                   int32_t orientation)
    : request(owned_.request) {
  // Must be set before any save, since fromFlags() reads it. The fill of the request further down
  // covers only the request, not this pointer beside it.
  owned_.owner = this;
  stride = static_cast<int32_t>(rasflt::rowStrideFor(bpp, width));
  pixels.resize(static_cast<size_t>(stride) * static_cast<size_t>(height > 0 ? height : 0));
  // Padding bytes get values as well, so a save that zeroes or drops them differs from the
  // expected file. Byte 4 is 29 and byte 5 is 37; the i / 5 term breaks up the even steps of 7.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<unsigned char>(i * 7 + i / 5 + 1);
  memset(&source, 0x33, sizeof source);
  source.width = width;
  source.height = height;
  source.bitsPerPixel = bpp;
  source.orientation = orientation;
  // Comes after the pixels are sized and the height is set, because attach() passes on both.
  attach();
  memset(&converted, 0x44, sizeof converted);
  converted.width = width;
  converted.height = height;
  converted.bitsPerPixel = bpp;
  converted.colorCount = colors;
  rowData.assign(static_cast<size_t>(stride > 0 ? stride : 1), 0);  // never a null buffer
  // Eight bytes precede the entries, and each entry takes four: 2 colours make 16 bytes.
  paletteBytes.assign(8 + 4 * static_cast<size_t>(colors > 0 ? colors : 0), 0);
  for (int32_t i = 0; i < colors; ++i) {
    // The three channels differ in step and start, so swapped channels or entries show: colour 1
    // is blue 4, green 7, red 10.
    paletteBytes[8 + 4 * i + 0] = static_cast<unsigned char>(3 * i + 1);  // blue
    paletteBytes[8 + 4 * i + 1] = static_cast<unsigned char>(5 * i + 2);  // green
    paletteBytes[8 + 4 * i + 2] = static_cast<unsigned char>(7 * i + 3);  // red
    paletteBytes[8 + 4 * i + 3] = 0xEE;                                   // ignored
  }
  memset(&request, 0x5C, sizeof request);
  request.fileName = "out.ras";
  request.bitmap = &source;
  request.bitsPerPixel = bpp;
  request.formatCode = formatCode;
  request.convertFlags = 0x5;
  request.convertArg1 = reinterpret_cast<FltHostValue>(this);
  request.convertArg2 = kArg2;
  request.prepareConversion = &prepare;
  request.releaseConversion = &release;
  request.convertRow = &convert;
}

void SaveHost::attach() {
  hostBitmapAttach(&source, pixels.data(), stride, source.height, nullptr);
}

Bytes SaveHost::row(int32_t index) const {
  // Takes the whole stride, padding included. The index is not checked here; it must lie from 0 to
  // the height less one.
  auto at = pixels.begin() + static_cast<ptrdiff_t>(index) * stride;
  return Bytes(at, at + stride);
}

Bytes SaveHost::rowsInWalkOrder() const {
  Bytes out;
  const int32_t h = source.height;
  for (int32_t i = 0; i < h; ++i) {
    // Bottom-up with three rows visits 2, 1, 0; any other orientation visits 0, 1, 2.
    const Bytes r = row(source.orientation == FLT_ORIENT_BOTTOM_UP ? h - 1 - i : i);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

Bytes SaveHost::planarMap() const {
  const int32_t n = converted.colorCount;
  Bytes out(3 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    // With two colours the reds land at 0 and 1, the greens at 2 and 3, the blues at 4 and 5.
    out[i] = paletteBytes[8 + 4 * i + 2];
    out[n + i] = paletteBytes[8 + 4 * i + 1];
    out[2 * n + i] = paletteBytes[8 + 4 * i + 0];
  }
  return out;
}

std::vector<int32_t> SaveHost::convertedRows() const {
  std::vector<int32_t> out;
  for (const ConvertCall& c : converts) out.push_back(c.rowIndex);
  return out;
}

Bytes SaveHost::expectedFile() const {
  const bool encoded = request.formatCode == kTypeEncoded;
  const int32_t depth = request.bitsPerPixel;
  // Above 8 bits the map is left out even when colours are set, and the header then gets map type
  // 0 and map length 0.
  const Bytes map = depth <= 8 && converted.colorCount > 0 ? planarMap() : Bytes();
  // The length field below is the size of these bytes, so for the encoded type it counts encoded
  // bytes, not pixels.
  const Bytes rows = encoded ? referenceEncode(rowsInWalkOrder()) : rowsInWalkOrder();
  Bytes out = RasterFile()
                  .width(static_cast<uint32_t>(converted.width))
                  .height(static_cast<uint32_t>(converted.height))
                  .depth(static_cast<uint32_t>(depth))
                  .length(static_cast<uint32_t>(rows.size()))
                  .type(encoded ? 2 : 1)
                  .mapType(map.empty() ? 0 : 1)
                  .mapLength(static_cast<uint32_t>(map.size()))
                  .bytes();
  out.reserve(out.size() + map.size() + rows.size());
  for (unsigned char b : map) out.push_back(b);
  for (unsigned char b : rows) out.push_back(b);
  return out;
}

SaveHost& SaveHost::fromFlags(uint32_t* flags) {
  // Steps back from the flags to the start of the OwnedRequest around them. This holds only if the
  // pointer is the address of convertFlags in this host's own request; the address of a copy would
  // lead to unrelated memory.
  unsigned char* request = reinterpret_cast<unsigned char*>(flags) -
                           offsetof(FltSaveRequest, convertFlags) - offsetof(OwnedRequest, request);
  return *reinterpret_cast<OwnedRequest*>(request)->owner;
}

int32_t FLT_CALL SaveHost::prepare(FltBitmap* src, FltBitmap** conv, int32_t bpp, uint32_t* flags,
                                   unsigned char** rows, int32_t count, FltHostValue a1,
                                   FltHostValue a2, FltPaletteBlock** pal) {
  SaveHost& h = fromArg(a1);
  // Recorded before anything is changed: the flags as they came in, and whether the three slots
  // were still null.
  h.prepares.push_back({src, conv, bpp, flags, *flags, rows, count, a1, a2, pal,
                        *conv == nullptr && *rows == nullptr && *pal == nullptr,
                        static_cast<int>(kernel().calls().size())});
  *flags |= h.flagsToAdd;
  if (h.fillConverted) *conv = &h.converted;
  if (h.fillRowData) *rows = h.rowData.data();
  if (h.fillPalette) *pal = h.paletteBlock();
  return h.prepareResult;
}

int32_t FLT_CALL SaveHost::convert(FltBitmap* src, FltBitmap* conv, unsigned char* rows,
                                   int32_t index, int32_t count, uint32_t flags, FltHostValue a1,
                                   FltHostValue a2, FltPaletteBlock* pal) {
  SaveHost& h = fromArg(a1);
  h.converts.push_back({src, conv, rows, index, count, flags, a1, a2, pal});
  // Needs an earlier prepare call, as it uses the first one's record.
  if (h.bumpFlagsPerRow) *h.prepares[0].flags += 0x100;  // through the address prepare got
  // The call is already recorded, so a test can see the bad index, but row() is not reached with
  // it.
  if (index < 0 || index >= h.source.height) return -99;
  const Bytes r = h.row(index);
  if (!r.empty()) memcpy(rows, r.data(), r.size());
  // The count includes the current call, so it starts at 1 and the default convertResultAt of 0
  // never matches. The row is delivered even when the chosen result is a failure.
  const int n = static_cast<int>(h.converts.size());
  return h.convertResultAt == n ? h.convertResult : 1;
}

int32_t FLT_CALL SaveHost::release(FltBitmap* src, FltBitmap** conv, uint32_t* flags,
                                   unsigned char** rows, FltPaletteBlock** pal) {
  SaveHost& h = fromFlags(flags);
  // Takes the kernel's counts at this moment, so a test can tell what the saver still held when it
  // released the conversion.
  h.releases.push_back({src, conv, flags, rows, pal, kernel().liveBlocks(), kernel().openHandles(),
                        static_cast<int>(kernel().calls().size())});
  return 77;  // ignored
}

int64_t lengthField(const Bytes& file) {
  if (file.size() < 32) return -1;
  // Big-endian, from bytes 16 to 19: 1, 2, 3, 4 give 0x01020304. The top byte is widened first, so
  // a length such as 0xDEADBEEF stays positive and cannot be mistaken for the -1 above.
  return int64_t(file[16]) << 24 | file[17] << 16 | file[18] << 8 | file[19];
}

}  // namespace testkit
