// SPDX-License-Identifier: MIT
// The export table, DllMain and fltInfo through the real Win32 ABI.
#include <windows.h>

#include "tests/wine/harness.h"

using namespace wine;

// Resolves every export twice, by name and by ordinal, and wants one address from both, since a
// host may link either way. A failed load shows up in the first two checks as a null module.
WINE_CASE(ExportsByNumberAndByName) {
  const Modules& m = modules();
  CHECK(m.rasflt != nullptr);
  CHECK(m.hostkern != nullptr);
  HMODULE flt = reinterpret_cast<HMODULE>(m.rasflt);
  const struct {
    const char* name;
    int number;
  } exports[] = {{"DllMain", 1}, {"fltInfo", 100}, {"fltLoad", 101}, {"fltSave", 102}};
  for (const auto& e : exports) {
    void* byName = reinterpret_cast<void*>(GetProcAddress(flt, e.name));
    void* byNumber = reinterpret_cast<void*>(GetProcAddress(flt, MAKEINTRESOURCEA(e.number)));
    CHECK(byName != nullptr);
    CHECK(byName == byNumber);
  }
  // Ordinals 2 to 99 and 103 must resolve to nothing, so within 1 to 103 the table holds just the
  // four entries above.
  for (int n = 2; n < 100; ++n) CHECK(GetProcAddress(flt, MAKEINTRESOURCEA(n)) == nullptr);
  CHECK(GetProcAddress(flt, MAKEINTRESOURCEA(103)) == nullptr);
}

// Reasons 0 to 3 are process detach, process attach, thread attach and thread detach. The module
// is already loaded here, so these are extra calls, and it has to keep working after the detach
// reasons for the cases that follow.
WINE_CASE(DllMainAnswersOneForEveryReason) {
  const Modules& m = modules();
  for (uint32_t reason = 0; reason <= 3; ++reason)
    CHECK_EQ(callStdcall(m.dllMain, {addr(m.rasflt), reason, 0}), 1);
}

WINE_CASE(EntryPointsRefuseNullRequests) {
  const Modules& m = modules();
  // callStdcall gives an unsigned value, so the cast is what turns 0xFFFFFFF3 back into -13.
  CHECK_EQ(static_cast<int32_t>(callStdcall(m.fltInfo, {0})), -13);
  CHECK_EQ(static_cast<int32_t>(callStdcall(m.fltLoad, {0})), -13);
  CHECK_EQ(static_cast<int32_t>(callStdcall(m.fltSave, {0})), -13);
}

WINE_CASE(ProbeFillsTheRecordAtItsOffsets) {
  const Modules& m = modules();
  // Sixteen data bytes are far too few for 640 x 480 pixels, so the probe has to answer from the
  // header.
  writeFile("probe.ras", rasterFile(640, 480, 8, 2, 0, {}, std::vector<unsigned char>(16, 0)));
  const int32_t handle =
      static_cast<int32_t>(callStdcall(m.hostOpen, {addr("probe.ras"), 0x8000, 0x100}));
  CHECK(handle >= 0);

  // The buffer is longer than the record, whose last field ends at byte 68, so a write beyond it
  // would disturb the 0xEE filling.
  std::vector<unsigned char> info(128, 0xEE);
  std::vector<unsigned char> request(16, 0x5A);
  put32(request, 4, static_cast<uint32_t>(handle));
  put32(request, 8, addr(info.data()));
  CHECK_EQ(callStdcall(m.fltInfo, {addr(request.data())}), 1);

  CHECK_EQ(get32(info, 0), 55);
  CHECK_EQ(get32(info, 20), 640);
  CHECK_EQ(get32(info, 24), 480);
  CHECK_EQ(get32(info, 28), 8);
  // 640 x 480 pixels of one byte each.
  CHECK_EQ(get32(info, 36), 307200);
  // The text and its terminating zero take 11 bytes, 40 to 50, which is why the untouched range
  // below starts at 51.
  CHECK(strcmp(reinterpret_cast<const char*>(&info[40]), "Run Length") == 0);
  CHECK_EQ(get32(info, 64), 0);
  for (size_t i = 4; i < 20; ++i) CHECK_EQ(info[i], 0xEE);
  for (size_t i = 32; i < 36; ++i) CHECK_EQ(info[i], 0xEE);
  for (size_t i = 51; i < 64; ++i) CHECK_EQ(info[i], 0xEE);
  for (size_t i = 68; i < info.size(); ++i) CHECK_EQ(info[i], 0xEE);
  for (size_t i = 0; i < 4; ++i) CHECK_EQ(request[i], 0x5A);
  // The handle stays the host's, positioned behind the 30 bytes read.
  CHECK_EQ(static_cast<int32_t>(callStdcall(m.hostSeek, {static_cast<uint32_t>(handle), 0, 1})),
           30);
  callStdcall(m.hostClose, {static_cast<uint32_t>(handle)});
}

WINE_CASE(ProbeRefusesShortAndForeignFiles) {
  const Modules& m = modules();
  std::vector<unsigned char> shortFile = rasterFile(1, 1, 1, 1, 0, {}, {});
  // One byte less than the 30 the probe reads.
  shortFile.resize(29);
  std::vector<unsigned char> foreign = rasterFile(1, 1, 1, 1, 0, {}, {});
  // Spoils the first byte of the magic number, 0x59 in a good file, and leaves the rest of the
  // header valid.
  foreign[0] = 0x95;
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    int32_t want;
  } cases[] = {{"short.ras", shortFile, -7}, {"foreign.ras", foreign, -9}};
  for (const auto& c : cases) {
    writeFile(c.name, c.bytes);
    const uint32_t handle = callStdcall(m.hostOpen, {addr(c.name), 0x8000, 0x100});
    std::vector<unsigned char> info(68, 0xEE);
    std::vector<unsigned char> request(12, 0);
    put32(request, 4, handle);
    put32(request, 8, addr(info.data()));
    CHECK_EQ(static_cast<int32_t>(callStdcall(m.fltInfo, {addr(request.data())})), c.want);
    // A refused probe must leave the whole record alone, not just the fields it had no value for.
    for (unsigned char b : info) CHECK_EQ(b, 0xEE);
    callStdcall(m.hostClose, {handle});
  }
}
