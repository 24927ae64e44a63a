// A scripted host kernel for unit tests, linked with the module objects in
// place of the stand-in kernel.
//
// - Files are served from memory by name; files the module creates land there.
// - Every call is recorded with its arguments and result.
// - A fault plan makes the Nth call of an operation fail, once or from then on.
// - Blocks and handles are counted, so a test can see that all came back.
// - Every new block is filled with junk, so no code can rely on its contents.
#ifndef RASFLT_TESTS_SCRIPTED_KERNEL_H
#define RASFLT_TESTS_SCRIPTED_KERNEL_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "host/kernel.h"

namespace testkit {

enum class Op { Open, Close, Read, Seek, Write, Alloc, Free, CopyRow, SetPalette };
const char* opName(Op op);

// One recorded call. `a`, `b`, `c` are the numeric arguments in order
// (open: flags, mode; read/write: count; seek: offset, origin; alloc: size;
// copyRow: row index, count; setPalette: count).
struct Call {
  Op op = Op::Open;
  int32_t handle = -1;
  int64_t a = 0, b = 0, c = 0;
  int64_t result = 0;
  std::string path;                 // open
  std::vector<unsigned char> data;  // write: the bytes; setPalette: the entries
  std::string str() const;          // "read(3, 10) = 10"
};

// What a faulted call does. kShort: read/write/copyRow deliver count / 2
// (0 for a count of 1); open gives -1; alloc gives null. kValue: the call
// returns `value` (for read and write, delivering nothing when it is not
// positive, else min(value, count) bytes).
enum class FaultKind { kShort, kValue };

struct Fault {
  Op op = Op::Open;
  int nth = 1;              // the first call that fails, counting from 1
  bool persistent = false;  // every later call of the op fails too
  FaultKind kind = FaultKind::kShort;
  int64_t value = 0;
};

class ScriptedKernel {
 public:
  static ScriptedKernel& instance();

  // Forgets files, calls, faults and counters; checks nothing.
  void reset();

  void addFile(const std::string& name, std::vector<unsigned char> bytes);
  bool hasFile(const std::string& name) const;
  const std::vector<unsigned char>& file(const std::string& name) const;

  void addFault(const Fault& fault) { faults_.push_back(fault); }
  // The handle the next successful open gives (default 3; 0 is valid).
  void setNextHandle(int32_t handle) { nextHandle_ = handle; }
  // What hostSeek reports instead of the real position, from its Nth call.
  void setSeekResult(int nth, int32_t result) { seekOverrides_[nth] = result; }

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> callsOf(Op op) const;
  int countOf(Op op) const;
  // True when a fault of the plan has fired since the last reset.
  bool faultFired() const { return faultFired_; }

  int liveBlocks() const { return static_cast<int>(blocks_.size()); }
  int openHandles() const { return static_cast<int>(handles_.size()); }
  // Frees of pointers that were not live blocks (double frees, strays).
  int badFrees() const { return badFrees_; }
  // Reads, writes and closes on handles that were not open.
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
  // The fault that applies to this call of `op`, or null.
  const Fault* faultFor(Op op);

  std::map<std::string, std::vector<unsigned char>> files_;
  std::map<int32_t, OpenFile> handles_;
  std::map<void*, uint32_t> blocks_;
  std::map<int, int32_t> seekOverrides_;
  std::vector<Fault> faults_;
  std::vector<Call> calls_;
  std::map<Op, int> counts_;
  int32_t nextHandle_ = 3;
  int badFrees_ = 0;
  int badHandles_ = 0;
  bool faultFired_ = false;
};

}  // namespace testkit

#endif  // RASFLT_TESTS_SCRIPTED_KERNEL_H
