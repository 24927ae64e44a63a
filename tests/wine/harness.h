// SPDX-License-Identifier: MIT
// A small test harness for the 32-bit Windows test host. Cases register
// themselves with WINE_CASE; main runs them all and prints
// "N passed, N failed".
//
// The host talks to rasflt.dll and hostkern.dll only as a foreign host
// would: modules loaded with LoadLibrary, exports found by number, records
// built as raw bytes at their documented offsets.
#ifndef RASFLT_TESTS_WINE_HARNESS_H
#define RASFLT_TESTS_WINE_HARNESS_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace wine {

typedef void (*CaseFn)();
struct CaseEntry {
  const char* name;
  CaseFn fn;
};
std::vector<CaseEntry>& cases();
struct Register {
  Register(const char* name, CaseFn fn) { cases().push_back({name, fn}); }
};

// Records a failed check of the running case.
void fail(const char* file, int line, const std::string& what);

#define WINE_CASE(name)                                 \
  static void name();                                   \
  static ::wine::Register register_##name(#name, name); \
  static void name()

#define CHECK(cond)                                                \
  do {                                                             \
    if (!(cond)) ::wine::fail(__FILE__, __LINE__, "check " #cond); \
  } while (0)

#define CHECK_EQ(have, want)                                                          \
  do {                                                                                \
    const long long have_ = static_cast<long long>(have);                             \
    const long long want_ = static_cast<long long>(want);                             \
    if (have_ != want_)                                                               \
      ::wine::fail(__FILE__, __LINE__,                                                \
                   std::string(#have ": have ") + std::to_string(have_) + ", want " + \
                       std::to_string(want_));                                        \
  } while (0)

// The two modules and their exports, found by export number.
struct Modules {
  void* rasflt;
  void* hostkern;
  void* dllMain;  // 1
  void* fltInfo;  // 100
  void* fltLoad;  // 101
  void* fltSave;  // 102
  // Kernel services, by export number.
  void* hostOpen;   // 189
  void* hostClose;  // 188
  void* hostRead;   // 190
  void* hostSeek;   // 191
  void* hostWrite;  // 192
  void* hostAlloc;  // 282
  void* hostFree;   // 283
};
const Modules& modules();

// Calls the stdcall function `fn` with `n` 32-bit arguments and returns its
// result; *leftover receives the bytes of arguments the callee left on the
// stack (0 for a stdcall function, which removes its own).
extern "C" uint32_t callMeasured(void* fn, const uint32_t* args, int n, uint32_t* leftover);

// Calls `fn` and checks that it removed its own arguments.
uint32_t callStdcall(void* fn, std::vector<uint32_t> args);

// A 32-bit address as the records store it.
inline uint32_t addr(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Little-endian 32-bit fields of a raw record.
inline void put32(std::vector<unsigned char>& rec, size_t at, uint32_t v) {
  memcpy(&rec[at], &v, 4);
}
inline uint32_t get32(const std::vector<unsigned char>& rec, size_t at) {
  uint32_t v;
  memcpy(&v, &rec[at], 4);
  return v;
}

// Writes `bytes` to a new file in the working folder; returns its name.
std::string writeFile(const char* name, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readFile(const char* name);

// A raster file: header fields (big-endian), then map and data.
std::vector<unsigned char> rasterFile(uint32_t width, uint32_t height, uint32_t depth,
                                      uint32_t type, uint32_t mapType,
                                      const std::vector<unsigned char>& map,
                                      const std::vector<unsigned char>& data);

}  // namespace wine

#endif  // RASFLT_TESTS_WINE_HARNESS_H
