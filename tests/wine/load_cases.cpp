// SPDX-License-Identifier: MIT
// fltLoad through the real Win32 ABI: records as raw bytes at their offsets,
// a __stdcall row callback of this host's own receiving the seven arguments.
#include <windows.h>

#include "tests/wine/harness.h"

using namespace wine;

namespace {

typedef std::vector<unsigned char> Bytes;

// What the row callback saw; it copies rowLength bytes of each row and
// answers stopWith on row stopAt, 1 on every other row.
struct Seen {
  uint32_t info = 0, bitmap = 0;  // the addresses the callback must receive
  size_t rowLength = 0;
  int32_t stopAt = -1, stopWith = 1;
  std::vector<Bytes> rows;
  std::vector<int32_t> flags;
  bool argumentsRight = true;
};

int32_t __stdcall rowSink(void* info, void* bitmap, unsigned char* row, int32_t flags,
                          int32_t index, int32_t count, uint32_t data) {
  Seen* seen = reinterpret_cast<Seen*>(static_cast<uintptr_t>(data));
  if (addr(info) != seen->info || addr(bitmap) != seen->bitmap || count != 1 ||
      index != static_cast<int32_t>(seen->rows.size()))
    seen->argumentsRight = false;
  seen->rows.push_back(Bytes(row, row + seen->rowLength));
  seen->flags.push_back(flags);
  return index == seen->stopAt ? seen->stopWith : 1;
}

// The three records of a load, raw. The bitmap keeps its palette where the
// stand-in kernel looks for it: a pointer at 24 and the tag at 32.
struct LoadRecords {
  Bytes info = Bytes(68, 0xEE);
  Bytes bitmap = Bytes(56, 0xBB);
  Bytes request = Bytes(96, 0x5A);
  Bytes palette = Bytes(1024, 0xCC);
  Seen seen;

  LoadRecords(const char* fileName, uint32_t width, uint32_t height, uint32_t depth,
              uint32_t readBufferSize, size_t rowLength) {
    put32(info, 0, 55);
    put32(info, 20, width);
    put32(info, 24, height);
    put32(info, 28, depth);
    put32(bitmap, 8, width);
    put32(bitmap, 12, height);
    put32(bitmap, 16, depth);
    put32(bitmap, 36, 0x5EED);
    put32(bitmap, 44, 0x5EED);
    put32(bitmap, 48, 0x5EED);
    put32(bitmap, 24, addr(palette.data()));
    put32(bitmap, 32, 0x504D4252);
    put32(request, 0, addr(fileName));
    put32(request, 4, addr(bitmap.data()));
    put32(request, 8, addr(reinterpret_cast<void*>(rowSink)));
    put32(request, 12, addr(&seen));
    put32(request, 56, readBufferSize);
    put32(request, 92, addr(info.data()));
    seen.info = addr(info.data());
    seen.bitmap = addr(bitmap.data());
    seen.rowLength = rowLength;
  }

  int32_t load() {
    return static_cast<int32_t>(callStdcall(modules().fltLoad, {addr(request.data())}));
  }

  // The bytes of each record that are not the module's are as the host left them.
  void checkHostBytes() const {
    for (size_t i = 16; i < 56; ++i) CHECK_EQ(request[i], 0x5A);
    for (size_t i = 60; i < 92; ++i) CHECK_EQ(request[i], 0x5A);
    for (size_t i = 4; i < 20; ++i) CHECK_EQ(info[i], 0xEE);
    for (size_t i = 32; i < 68; ++i) CHECK_EQ(info[i], 0xEE);
    for (size_t i = 40; i < 44; ++i) CHECK_EQ(bitmap[i], 0xBB);
    for (size_t i = 52; i < 56; ++i) CHECK_EQ(bitmap[i], 0xBB);
  }
};

// The file must be closed again: a handle left open would keep it from
// being deleted.
void checkClosed(const char* name) { CHECK(DeleteFileA(name) != 0); }

}  // namespace

WINE_CASE(LoadPlainFileThroughTheAbi) {
  // 8-bit, 3 x 2, a two-colour map of 6 bytes, 8 data bytes: rows of 4.
  const char* name = "load_plain.ras";
  writeFile(name, rasterFile(3, 2, 8, 1, 1, {1, 2, 3, 4, 5, 6}, {11, 12, 13, 14, 15, 16, 17, 18}));
  LoadRecords r(name, 3, 2, 8, 3, 4);
  CHECK_EQ(r.load(), 1);
  CHECK(r.seen.argumentsRight);
  CHECK_EQ(r.seen.rows.size(), 2);
  if (r.seen.rows.size() == 2) {
    CHECK(r.seen.rows[0] == (Bytes{11, 12, 13, 14}));
    CHECK(r.seen.rows[1] == (Bytes{15, 16, 17, 18}));
    CHECK_EQ(r.seen.flags[0], 7);
    CHECK_EQ(r.seen.flags[1], 11);
  }
  CHECK_EQ(get32(r.bitmap, 36), 2);  // colorCount
  CHECK_EQ(get32(r.bitmap, 44), 0);  // orientation: top down
  CHECK_EQ(get32(r.bitmap, 48), 1);  // colorOrder: blue, green, red
  const Bytes wantPalette = {5, 3, 1, 0, 6, 4, 2, 0};
  CHECK(Bytes(r.palette.begin(), r.palette.begin() + 8) == wantPalette);
  CHECK_EQ(r.palette[8], 0xCC);
  r.checkHostBytes();
  checkClosed(name);
}

WINE_CASE(LoadTypeTwoFileThroughTheAbi) {
  // 8-bit, 5 x 3, no map: rows of 6 decoded from one stream; a run crosses rows.
  const char* name = "load_rle.ras";
  writeFile(name, rasterFile(5, 3, 8, 2, 0, {},
                             {0x41, 0x80, 0x07, 0x42, 0x80, 0x00, 0x43, 0x80, 0x02, 0x80, 0x44}));
  LoadRecords r(name, 5, 3, 8, 4, 6);
  CHECK_EQ(r.load(), 1);
  CHECK(r.seen.argumentsRight);
  CHECK_EQ(r.seen.rows.size(), 3);
  if (r.seen.rows.size() == 3) {
    CHECK(r.seen.rows[0] == (Bytes{0x41, 0x42, 0x42, 0x42, 0x42, 0x42}));
    CHECK(r.seen.rows[1] == (Bytes{0x42, 0x42, 0x42, 0x80, 0x43, 0x80}));
    CHECK(r.seen.rows[2] == (Bytes{0x80, 0x80, 0x44, 0, 0, 0}));  // decoded short: zeros
    CHECK_EQ(r.seen.flags[0], 7);
    CHECK_EQ(r.seen.flags[1], 3);
    CHECK_EQ(r.seen.flags[2], 11);
  }
  CHECK_EQ(get32(r.bitmap, 36), 256);  // 256 greys
  CHECK_EQ(r.palette[4 * 255], 255);
  CHECK_EQ(r.palette[4 * 255 + 3], 0);
  CHECK_EQ(get32(r.bitmap, 48), 1);
  r.checkHostBytes();
  checkClosed(name);
}

WINE_CASE(LoadEndedByTheCallback) {
  const struct {
    const char* name;
    uint32_t type;
    int32_t stopAt, stopWith;
  } cases[] = {{"load_stop0.ras", 1, 1, 0}, {"load_stop2.ras", 2, 0, 2}};
  for (const auto& c : cases) {
    writeFile(c.name, rasterFile(2, 4, 8, c.type, 0, {}, {2, 4, 6, 8, 10, 12, 14, 16}));
    LoadRecords r(c.name, 2, 4, 8, 4096, 2);
    r.seen.stopAt = c.stopAt;
    r.seen.stopWith = c.stopWith;
    CHECK_EQ(r.load(), c.stopWith);
    CHECK_EQ(r.seen.rows.size(), static_cast<size_t>(c.stopAt + 1));
    checkClosed(c.name);
  }
}

WINE_CASE(LoadRefusesBeforeOpening) {
  // A 16-bit file: the bitmap (8-bit) passes, the record's depth does not.
  const char* name = "load_16.ras";
  writeFile(name, rasterFile(2, 1, 16, 1, 0, {}, {1, 2, 3, 4}));
  LoadRecords r(name, 2, 1, 16, 4096, 4);
  put32(r.bitmap, 16, 8);
  CHECK_EQ(r.load(), -9);
  CHECK_EQ(get32(r.bitmap, 36), 0x5EED);  // untouched
  CHECK_EQ(get32(r.bitmap, 44), 0x5EED);
  CHECK_EQ(r.seen.rows.size(), 0);
  checkClosed(name);
  // A record of another format: refused, nothing opened.
  LoadRecords other("no_such_file.ras", 2, 1, 8, 4096, 2);
  put32(other.info, 0, 288);
  CHECK_EQ(other.load(), -9);
}
