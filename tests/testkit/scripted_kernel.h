// SPDX-License-Identifier: MIT
// A scripted host kernel for unit tests and fuzzers, linked with the module
// objects in place of the stand-in kernel.
//
// - Files are served from memory by name; files the module creates land there.
// - Every call is recorded with its arguments and result.
// - Every call of every operation goes through the fault plan, which makes the
//   Nth call of an operation fail, once or from then on.
// - Blocks and handles are counted. Starting a new case while the last one
//   left a block or a handle behind, or freed or closed what it did not hold,
//   is a failure: no case can leak unseen.
// - Every new block is filled with junk, so no code can rely on its contents.
#ifndef RASFLT_TESTKIT_SCRIPTED_KERNEL_H
#define RASFLT_TESTKIT_SCRIPTED_KERNEL_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "rasflt/hostkern.h"

namespace testkit {

enum class Op { Open, Close, Read, Seek, Write, Alloc, Free, CopyRow, SetPalette };
const char* opName(Op op);

// Where the kit reports a broken rule of its own (a case started while the
// last one leaked, a fault that means nothing). The default prints the
// message and aborts, which is what a fuzzer wants; the test main reports it
// as a test failure instead.
typedef void (*FailureHandler)(const std::string& message);
void setFailureHandler(FailureHandler handler);
void fail(const std::string& message);

// One recorded call. `a`, `b`, `c` are the numeric arguments in order
// (open: flags, mode; read/write: count; seek: offset, origin; alloc: size;
// free: the size of the block freed; copyRow: row index, count; setPalette:
// count).
struct Call {
  Op op = Op::Open;
  int32_t handle = -1;
  int64_t a = 0, b = 0, c = 0;
  int64_t result = 0;
  bool faulted = false;             // the fault plan made this call fail
  std::string path;                 // open
  std::vector<unsigned char> data;  // write: the bytes; setPalette: the entries
  std::string str() const;          // "read(3, 10) = 10"
};

// What a faulted call does.
//   kFail   the call fails its own way: open, close, read, seek, write and
//           copyRow give -1 (a seek does not move; a close still gives the
//           handle up), alloc gives null, free gives 0 (the block is freed all
//           the same), setPalette gives 0 and sets nothing.
//   kShort  read, write and copyRow deliver count / 2 and say so.
//   kValue  read, write and copyRow return `value`, delivering nothing when
//           it is not positive, else min(value, count) bytes (a read that
//           claims more than the file holds fills the rest with junk); a seek moves
//           as asked and reports `value`; open gives `value` (negative).
// A fault that means nothing for its operation (a short alloc, a value for
// free) is refused through fail() when it is planned.
enum class FaultKind { kFail, kShort, kValue };

struct Fault {
  Op op = Op::Open;
  int nth = 1;              // the first call that fails, counting from 1
  bool persistent = false;  // every later call of the op fails too
  FaultKind kind = FaultKind::kFail;
  int64_t value = 0;
};

// The fault kinds that mean something for `op`.
std::vector<FaultKind> faultKindsFor(Op op);

class ScriptedKernel {
 public:
  static ScriptedKernel& instance();

  // Starts a new case: forgets files, calls, faults and counters. When the
  // case before left blocks or handles behind, or freed or closed what it did
  // not hold, that is reported through fail() first (and the blocks freed).
  void reset();
  // What the module still holds or did wrong, in words; empty when all is
  // well: "1 block (4096 bytes), 1 handle (in.ras)".
  std::string problems() const;
  // Forgets what the case holds without a word: for a test that gives the
  // module a handle of its own to keep.
  void abandon();

  void addFile(const std::string& name, std::vector<unsigned char> bytes);
  bool hasFile(const std::string& name) const;
  const std::vector<unsigned char>& file(const std::string& name) const;

  void addFault(const Fault& fault);
  // The handle the next successful open gives (default 3; 0 is valid).
  void setNextHandle(int32_t handle) { nextHandle_ = handle; }
  // Blocks above this size are refused (null) as a host out of memory
  // refuses them; the call is recorded all the same. Default 64 MiB.
  void setAllocLimit(uint64_t bytes) { allocLimit_ = bytes; }

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> callsOf(Op op) const;
  int countOf(Op op) const;
  // True when a fault of the plan has fired since the last reset.
  bool faultFired() const { return faultFired_; }

  int liveBlocks() const { return static_cast<int>(blocks_.size()); }
  int openHandles() const { return static_cast<int>(handles_.size()); }
  // Frees of pointers that were not live blocks (double frees, strays).
  int badFrees() const { return badFrees_; }
  // Reads, writes, seeks and closes on handles that were not open.
  int badHandles() const { return badHandles_; }

  // The kernel services.
  int32_t open(const char* path, int32_t flags, int32_t mode);
  int32_t close(int32_t handle);
  int32_t read(int32_t handle, void* buffer, uint32_t count);
  int32_t seek(int32_t handle, int32_t offset, int32_t origin);
  int32_t write(int32_t handle, const void* buffer, uint32_t count);
  void* alloc(uint32_t size);
  int32_t free(void* block);
  int32_t copyRow(FltBitmap* bitmap, void* buffer, int32_t rowIndex, int32_t count);
  int32_t setPalette(FltBitmap* bitmap, const FltPaletteEntry* entries, int32_t count);

 private:
  struct OpenFile {
    std::string name;
    int64_t pos = 0;
    bool writable = false;
  };
  // Counts this call of `op`; returns the fault of the plan that applies to
  // it, or null.
  const Fault* faultFor(Op op);
  void record(Call c, const Fault* fault);
  // The open file of c.handle (writable, when `writing`); else null, with
  // the call recorded as one on a handle that was not open.
  OpenFile* fileFor(Call& c, const Fault* fault, bool writing);
  void releaseAll();

  std::map<std::string, std::vector<unsigned char>> files_;
  std::map<int32_t, OpenFile> handles_;
  std::map<void*, uint32_t> blocks_;
  std::vector<Fault> faults_;
  std::vector<Call> calls_;
  std::map<Op, int> counts_;
  int32_t nextHandle_ = 3;
  uint64_t allocLimit_ = 64u << 20;
  int badFrees_ = 0;
  int badHandles_ = 0;
  bool faultFired_ = false;
};

}  // namespace testkit

#endif  // RASFLT_TESTKIT_SCRIPTED_KERNEL_H
