// SPDX-License-Identifier: MIT
#include <windows.h>

#include "tests/wine/harness.h"

namespace wine {
namespace {

// Counts failed checks, not failed cases; main compares the count before and after a case to judge
// it.
int g_failures = 0;
// The running case's name, which fail() prints; main sets it before each call.
const char* g_case = "";

}  // namespace

// The list is built on the first call, so code running before main can add to it whatever order
// the files are initialised in.
std::vector<CaseEntry>& cases() {
  static std::vector<CaseEntry> all;
  return all;
}

// Records the failure and returns, so a case runs on after a failed check and has to guard later
// steps that depend on it.
void fail(const char* file, int line, const std::string& what) {
  ++g_failures;
  fprintf(stderr, "%s:%d: %s: %s\n", file, line, g_case, what.c_str());
}

// cdecl helper: push the arguments last first, call, measure what is left.
__asm__(
    ".text\n"
    ".globl _callMeasured\n"
    "_callMeasured:\n"
    "  push %ebp\n"
    "  mov %esp, %ebp\n"
    "  push %ebx\n"
    "  push %esi\n"
    "  push %edi\n"
    "  mov %esp, %ebx\n"
    "  mov 12(%ebp), %esi\n"
    "  mov 16(%ebp), %ecx\n"
    "1:\n"
    "  test %ecx, %ecx\n"
    "  jz 2f\n"
    "  dec %ecx\n"
    "  pushl (%esi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  call *8(%ebp)\n"
    "  mov %ebx, %ecx\n"
    "  sub %esp, %ecx\n"
    "  mov 20(%ebp), %edx\n"
    "  mov %ecx, (%edx)\n"
    "  mov %ebx, %esp\n"
    "  pop %edi\n"
    "  pop %esi\n"
    "  pop %ebx\n"
    "  pop %ebp\n"
    "  ret\n");

// Calls fn and checks that it removed its own arguments, as __stdcall demands. The helper compares
// the stack pointer before the pushes with the one after the call: a callee taking one argument
// but returning with a plain ret leaves 4, and one that pops too much gives a huge wrapped value.
// Either is reported, and the helper restores the stack, so the test goes on.
uint32_t callStdcall(void* fn, std::vector<uint32_t> args) {
  uint32_t leftover = 0xFFFFFFFF;
  const uint32_t result = callMeasured(fn, args.data(), static_cast<int>(args.size()), &leftover);
  if (leftover != 0)
    fail(__FILE__, __LINE__, "callee left " + std::to_string(leftover) + " bytes of arguments");
  return result;
}

// Loads both DLLs on the first call and keeps them loaded. A missing DLL or export leaves a null
// field here and is not reported.
const Modules& modules() {
  static Modules m = [] {
    Modules out{};
    HMODULE flt = LoadLibraryA("rasflt.dll");
    HMODULE kern = LoadLibraryA("hostkern.dll");
    out.rasflt = reinterpret_cast<void*>(flt);
    out.hostkern = reinterpret_cast<void*>(kern);
    auto byNumber = [](HMODULE h, int n) {
      // Keeps the null handle of a failed load out of GetProcAddress.
      return h ? reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCEA(n))) : nullptr;
    };
    out.dllMain = byNumber(flt, 1);
    out.fltInfo = byNumber(flt, 100);
    out.fltLoad = byNumber(flt, 101);
    out.fltSave = byNumber(flt, 102);
    out.hostOpen = byNumber(kern, 189);
    out.hostClose = byNumber(kern, 188);
    out.hostRead = byNumber(kern, 190);
    out.hostSeek = byNumber(kern, 191);
    out.hostWrite = byNumber(kern, 192);
    out.hostAlloc = byNumber(kern, 282);
    out.hostFree = byNumber(kern, 283);
    return out;
  }();
  return m;
}

std::string writeFile(const char* name, const std::vector<unsigned char>& bytes) {
  FILE* f = fopen(name, "wb");
  if (f == nullptr) {
    fail(__FILE__, __LINE__, std::string("cannot write ") + name);
    return name;
  }
  // An empty vector may have a null data(); fopen has already made the empty file by then.
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return name;
}

// A file that cannot be opened gives the same empty result as an empty one.
std::vector<unsigned char> readFile(const char* name) {
  std::vector<unsigned char> out;
  FILE* f = fopen(name, "rb");
  if (f == nullptr) return out;
  unsigned char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// Builds a file from eight 32-bit header fields, high byte first, then the map and the data. Field
// i starts at byte 4 * i, so a width of 640 (0x280) puts 0, 0, 2, 0x80 at bytes 4 to 7. The map
// length comes from the map itself, but the data length at bytes 16 to 19 stays 0, and a test that
// expects another value sets it afterwards.
std::vector<unsigned char> rasterFile(uint32_t width, uint32_t height, uint32_t depth,
                                      uint32_t type, uint32_t mapType,
                                      const std::vector<unsigned char>& map,
                                      const std::vector<unsigned char>& data) {
  std::vector<unsigned char> out(32, 0);
  const uint32_t fields[8] = {0x59A66A95u, width, height,  depth,
                              0,           type,  mapType, static_cast<uint32_t>(map.size())};
  for (int i = 0; i < 8; ++i)
    for (int b = 0; b < 4; ++b)
      out[4 * i + b] = static_cast<unsigned char>(fields[i] >> (24 - 8 * b));
  out.insert(out.end(), map.begin(), map.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace wine

int main() {
  int passed = 0, failed = 0;
  for (const wine::CaseEntry& c : wine::cases()) {
    const int before = wine::g_failures;
    wine::g_case = c.name;
    c.fn();
    if (wine::g_failures == before) {
      ++passed;
    } else {
      ++failed;
      fprintf(stderr, "FAILED %s\n", c.name);
    }
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
