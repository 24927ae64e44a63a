// SPDX-License-Identifier: MIT
// fltSave through the real Win32 ABI: the request as raw bytes with its
// callbacks at the unaligned offsets 1694, 1698 and 1702, __stdcall
// callbacks of this host, and the files checked byte for byte.
#include <windows.h>

#include "tests/wine/harness.h"

using namespace wine;

namespace {

typedef std::vector<unsigned char> Bytes;

// FltSaveRequest on 32-bit targets.
const size_t kRequestSize = 1706;
const size_t kFileName = 0, kBitmap = 4, kBitsPerPixel = 8, kFormatCode = 12, kConvertFlags = 16,
             kArg1 = 20, kArg2 = 24, kPrepare = 1694, kRelease = 1698, kConvertRow = 1702;

// FltBitmap fields, and the host bytes where the stand-in kernel finds the
// pixels (rasflt/hostkern.h).
const size_t kBitmapSize = 64;
const size_t kWidth = 8, kHeight = 12, kDepth = 16, kColorCount = 36, kOrientation = 44;
const size_t kPixels = 0, kPitch = 20, kPalette = 24, kTag = 32, kRows = 40;
const uint32_t kTagValue = 0x504D4252;

// What the callbacks saw, and what they hand out.
struct Host {
  Bytes converted;  // FltBitmap of the converted view
  Bytes rowData;    // the row data buffer
  Bytes palette;    // FltPaletteBlock: colour i at 8 + 4 * i
  Bytes pixels;     // the source rows, `stride` bytes each
  uint32_t stride = 0;
  uint32_t flagsOnEntry = 0;
  std::vector<uint32_t> prepareArgs;  // all nine, as 32-bit values
  std::vector<uint32_t> releaseArgs;  // all five
  std::vector<int32_t> rowsAsked;
  std::vector<uint32_t> flagsPerRow;
  int prepares = 0, releases = 0;
};
Host* g_host = nullptr;

int32_t __stdcall prepareConversion(void* source, unsigned char** converted, int32_t bpp,
                                    uint32_t* flags, unsigned char** rowData, int32_t count,
                                    uint32_t arg1, uint32_t arg2, unsigned char** palette) {
  Host& h = *g_host;
  ++h.prepares;
  h.prepareArgs = {addr(source),
                   addr(converted),
                   static_cast<uint32_t>(bpp),
                   addr(flags),
                   addr(rowData),
                   static_cast<uint32_t>(count),
                   arg1,
                   arg2,
                   addr(palette)};
  h.flagsOnEntry = *flags;
  *converted = h.converted.data();
  *rowData = h.rowData.data();
  *palette = h.palette.data();
  return 1;
}

int32_t __stdcall releaseConversion(void* source, unsigned char** converted, uint32_t* flags,
                                    unsigned char** rowData, unsigned char** palette) {
  Host& h = *g_host;
  ++h.releases;
  h.releaseArgs = {addr(source), addr(converted), addr(flags), addr(rowData), addr(palette)};
  return 0;  // ignored
}

int32_t __stdcall convertRow(void*, unsigned char*, unsigned char* rowData, int32_t rowIndex,
                             int32_t, uint32_t flags, uint32_t, uint32_t, unsigned char*) {
  Host& h = *g_host;
  h.rowsAsked.push_back(rowIndex);
  h.flagsPerRow.push_back(flags);
  memcpy(rowData, &h.pixels[rowIndex * h.stride], h.stride);
  return 1;
}

// A source bitmap over `h.pixels`, and a converted one of the same size.
Bytes sourceBitmap(Host& h, uint32_t width, uint32_t height, uint32_t bpp, uint32_t orientation,
                   uint32_t colors) {
  Bytes bitmap(kBitmapSize, 0x11);
  put32(bitmap, kWidth, width);
  put32(bitmap, kHeight, height);
  put32(bitmap, kDepth, bpp);
  put32(bitmap, kOrientation, orientation);
  memset(&bitmap[kPixels], 0, 8);
  memset(&bitmap[20], 0, 16);
  put32(bitmap, kPixels, addr(h.pixels.data()));
  put32(bitmap, kPitch, h.stride);
  put32(bitmap, kPalette, 0);
  put32(bitmap, kTag, kTagValue);
  put32(bitmap, kRows, height);
  h.converted.assign(kBitmapSize, 0x22);
  put32(h.converted, kWidth, width);
  put32(h.converted, kHeight, height);
  put32(h.converted, kColorCount, colors);
  h.rowData.assign(h.stride, 0);
  return bitmap;
}

Bytes saveRequest(const char* name, const Bytes& bitmap, uint32_t bpp, uint32_t formatCode,
                  uint32_t flags) {
  Bytes request(kRequestSize, 0x5A);
  put32(request, kFileName, addr(name));
  put32(request, kBitmap, addr(bitmap.data()));
  put32(request, kBitsPerPixel, bpp);
  put32(request, kFormatCode, formatCode);
  put32(request, kConvertFlags, flags);
  put32(request, kArg1, 0xA1A1A1A1);
  put32(request, kArg2, 0xB2B2B2B2);
  put32(request, kPrepare, addr(reinterpret_cast<void*>(&prepareConversion)));
  put32(request, kRelease, addr(reinterpret_cast<void*>(&releaseConversion)));
  put32(request, kConvertRow, addr(reinterpret_cast<void*>(&convertRow)));
  return request;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void checkHostBytes(const Bytes& request) {
  for (size_t i = 28; i < kPrepare; ++i) CHECK_EQ(request[i], 0x5A);
}

}  // namespace

WINE_CASE(SaveType1WritesHeaderMapAndRowsBottomUp) {
  const Modules& m = modules();
  Host host;
  g_host = &host;
  host.stride = 6;  // 5 pixels of 8 bits and a fill byte
  host.pixels = {1, 2, 3, 4, 5, 0xF0, 6, 7, 8, 9, 10, 0xF1};
  host.palette.assign(8 + 4 * 3, 0);
  const unsigned char entries[12] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};  // blue, green, red, x
  memcpy(&host.palette[8], entries, sizeof entries);
  const Bytes bitmap = sourceBitmap(host, 5, 2, 8, 2 /* bottom-up */, 3);
  Bytes request = saveRequest("save1.ras", bitmap, 8, 55, 0x1005);

  CHECK_EQ(static_cast<int32_t>(callStdcall(m.fltSave, {addr(request.data())})), 1);

  const Bytes header = rasterFile(5, 2, 8, 1, 1, {3, 6, 9, 2, 5, 8, 1, 4, 7}, {});
  Bytes want = header;
  want[16] = 0, want[17] = 0, want[18] = 0, want[19] = 12;  // ras_length: 2 rows of 6
  want = cat(want, {6, 7, 8, 9, 10, 0xF1, 1, 2, 3, 4, 5, 0xF0});
  const Bytes file = readFile("save1.ras");
  CHECK_EQ(file.size(), want.size());
  CHECK(file == want);

  CHECK_EQ(host.prepares, 1);
  CHECK_EQ(host.releases, 1);
  CHECK_EQ(host.prepareArgs[0], addr(bitmap.data()));
  CHECK_EQ(host.prepareArgs[2], 8);
  CHECK_EQ(host.prepareArgs[3], addr(&request[kConvertFlags]));
  CHECK_EQ(host.prepareArgs[5], 1);
  CHECK_EQ(host.prepareArgs[6], 0xA1A1A1A1);
  CHECK_EQ(host.prepareArgs[7], 0xB2B2B2B2);
  CHECK_EQ(host.releaseArgs[0], addr(bitmap.data()));
  CHECK_EQ(host.releaseArgs[1], host.prepareArgs[1]);
  CHECK_EQ(host.releaseArgs[2], host.prepareArgs[3]);
  CHECK_EQ(host.releaseArgs[3], host.prepareArgs[4]);
  CHECK_EQ(host.releaseArgs[4], host.prepareArgs[8]);
  CHECK(host.rowsAsked == (std::vector<int32_t>{1, 0}));
  CHECK(host.flagsPerRow == (std::vector<uint32_t>{0x1005, 0x1005}));  // 8 bits: left alone
  CHECK_EQ(get32(request, kConvertFlags), 0x1005);
  checkHostBytes(request);
  g_host = nullptr;
}

WINE_CASE(SaveType2EncodesRowsCopiedFromTheSourceBitmap) {
  const Modules& m = modules();
  Host host;
  g_host = &host;
  host.stride = 4;
  host.pixels = {0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x02};  // one run across the row end
  host.palette.assign(8, 0);
  const Bytes bitmap = sourceBitmap(host, 4, 2, 8, 0, 0);
  Bytes request = saveRequest("save2.ras", bitmap, 8, 288, 0);
  put32(request, kConvertRow, 0);  // never called on this path

  CHECK_EQ(static_cast<int32_t>(callStdcall(m.fltSave, {addr(request.data())})), 1);

  // No colours: map type 0; ras_length is the encoded stream's 7 bytes.
  Bytes want = rasterFile(4, 2, 8, 2, 0, {}, {0x80, 0x02, 0x00, 0x80, 0x03, 0x01, 0x02});
  want[19] = 7;  // ras_length
  const Bytes file = readFile("save2.ras");
  CHECK_EQ(file.size(), want.size());
  CHECK(file == want);
  CHECK_EQ(host.prepares, 1);
  CHECK_EQ(host.releases, 1);
  CHECK(host.rowsAsked.empty());
  checkHostBytes(request);
  g_host = nullptr;
}

WINE_CASE(SaveDeepAddsTheFlagAndWritesNoMap) {
  const Modules& m = modules();
  Host host;
  g_host = &host;
  host.stride = 10;  // 3 pixels of 24 bits and a fill byte
  host.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE};
  const Bytes bitmap = sourceBitmap(host, 3, 1, 24, 0, 0);
  Bytes request = saveRequest("save24.ras", bitmap, 24, 0, 0x5);

  CHECK_EQ(static_cast<int32_t>(callStdcall(m.fltSave, {addr(request.data())})), 1);

  Bytes want = rasterFile(3, 1, 24, 1, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE});
  want[19] = 10;  // ras_length: the row with its fill byte
  const Bytes file = readFile("save24.ras");
  CHECK_EQ(file.size(), 42);
  CHECK(file == want);
  CHECK_EQ(host.flagsOnEntry, 0x1005);
  CHECK(host.flagsPerRow == (std::vector<uint32_t>{0x1005}));
  CHECK_EQ(get32(request, kConvertFlags), 0x1005);
  CHECK_EQ(host.releases, 1);

  // 16 bits: refused before any callback, the request untouched.
  Host refused;
  g_host = &refused;
  Bytes bad = saveRequest("save16.ras", bitmap, 16, 0, 0x5);
  const Bytes before = bad;
  CHECK_EQ(static_cast<int32_t>(callStdcall(m.fltSave, {addr(bad.data())})), -27);
  CHECK(bad == before);
  CHECK_EQ(refused.prepares, 0);
  CHECK_EQ(refused.releases, 0);
  g_host = nullptr;
}
