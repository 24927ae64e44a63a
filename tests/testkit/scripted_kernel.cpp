// SPDX-License-Identifier: MIT
#include "tests/testkit/scripted_kernel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>

#include "rasflt/hostkern.h"

namespace testkit {

namespace {

// Plays the host kernel from memory: the C entry points at the bottom forward each service call to
// one shared ScriptedKernel, which keeps files by name and tables of open handles and live blocks.
// A service counts its call and looks for a planned fault first, then acts on the tables, and
// records the call with its result before returning. Tests plan files and faults beforehand and
// read the recorded calls afterwards. reset() separates the cases and reports what the last one
// left behind, through a replaceable failure handler.
void abortWith(const std::string& message) {
  fprintf(stderr, "testkit: %s\n", message.c_str());
  abort();
}

// Keeping the handler in a function-local static means it is set up on first use, so it can be
// called even while other globals are still being initialised.
FailureHandler& handler() {
  static FailureHandler h = abortWith;
  return h;
}

}  // namespace

// Null brings back the printing and aborting default, so the stored handler can be called without
// a check.
void setFailureHandler(FailureHandler h) { handler() = h != nullptr ? h : abortWith; }
// This comes back when the installed handler returns, so callers must leave their own state
// consistent and stop by themselves, as addFault() does.
void fail(const std::string& message) { handler()(message); }

// The switch has no default, so a compiler that checks enum switches can point out an Op added
// without a name. The "?" is reached only by a value outside the enum.
const char* opName(Op op) {
  switch (op) {
    case Op::Open: return "open";
    case Op::Close: return "close";
    case Op::Read: return "read";
    case Op::Seek: return "seek";
    case Op::Write: return "write";
    case Op::Alloc: return "alloc";
    case Op::Free: return "free";
    case Op::CopyRow: return "copyRow";
    case Op::SetPalette: return "setPalette";
  }
  return "?";
}

// addFault() refuses what is not listed here, so the services need to handle only these kinds. A
// kind added to a list needs a matching branch in that service.
std::vector<FaultKind> faultKindsFor(Op op) {
  switch (op) {
    case Op::Read:
    case Op::Write:
    case Op::CopyRow: return {FaultKind::kFail, FaultKind::kShort, FaultKind::kValue};
    case Op::Seek:
    case Op::Open: return {FaultKind::kFail, FaultKind::kValue};
    case Op::Close:
    case Op::Alloc:
    case Op::Free:
    case Op::SetPalette: return {FaultKind::kFail};
  }
  return {};
}

std::string Call::str() const {
  std::ostringstream s;
  s << opName(op) << "(";
  switch (op) {
    // Flags and mode are printed in hex. The stream must go back to decimal here, or the result
    // after the closing bracket would be printed in hex too.
    case Op::Open: s << path << ", 0x" << std::hex << a << ", 0x" << b << std::dec; break;
    case Op::Close: s << handle; break;
    case Op::Read:
    case Op::Write: s << handle << ", " << a; break;
    case Op::Seek: s << handle << ", " << a << ", " << b; break;
    case Op::Alloc: s << a; break;
    // The freed size is held in `a` but is not printed, since it was not an argument of the call.
    case Op::Free: break;
    case Op::CopyRow: s << a << ", " << b; break;
    case Op::SetPalette: s << a; break;
  }
  s << ") = " << result;
  return s.str();
}

ScriptedKernel& ScriptedKernel::instance() {
  static ScriptedKernel kernel;
  return kernel;
}

// `sep` stays empty until a part has been written, so the parts join without a leading separator:
// one leaked block and one stray free give "1 block (4096 bytes) not freed; 1 free(s) of blocks
// not held". reset() takes an empty string to mean a clean case.
std::string ScriptedKernel::problems() const {
  std::ostringstream s;
  const char* sep = "";
  if (!blocks_.empty()) {
    s << blocks_.size() << (blocks_.size() == 1 ? " block (" : " blocks (");
    const char* comma = "";
    for (const auto& b : blocks_) {
      s << comma << b.second;
      comma = ", ";
    }
    s << " bytes) not freed";
    sep = "; ";
  }
  if (!handles_.empty()) {
    s << sep << handles_.size() << (handles_.size() == 1 ? " handle (" : " handles (");
    const char* comma = "";
    for (const auto& h : handles_) {
      s << comma << h.second.name;
      comma = ", ";
    }
    s << ") not closed";
    sep = "; ";
  }
  if (badFrees_ != 0) {
    s << sep << badFrees_ << " free(s) of blocks not held";
    sep = "; ";
  }
  if (badHandles_ != 0) s << sep << badHandles_ << " call(s) on handles not open";
  return s.str();
}

void ScriptedKernel::releaseAll() {
  // The `::` matters: a plain free() here would be the member function, which counts and records a
  // call and erases from the map being walked.
  for (auto& block : blocks_) ::free(block.first);
  blocks_.clear();
}

void ScriptedKernel::reset() {
  // The text must be built first, because the two steps after it wipe the tables and counters it
  // is made from.
  const std::string left = problems();
  // The map holds raw pointers, so assigning a new kernel over this one would lose the blocks
  // without releasing them.
  releaseAll();
  *this = ScriptedKernel();
  // Reporting comes last so that a handler that returns leaves a kernel ready for the next case.
  if (!left.empty()) fail("the case before this one: " + left);
}

// Only blocks and handles are dropped. Counts of bad frees and bad handles stay, so the next
// reset() still reports those. The blocks are really freed, so pointers to them must not be used
// afterwards.
void ScriptedKernel::abandon() {
  releaseAll();
  handles_.clear();
}

// An existing file of that name is replaced. Open handles find their file by name on each call, so
// they see the new bytes at their old position.
void ScriptedKernel::addFile(const std::string& name, std::vector<unsigned char> bytes) {
  files_[name] = std::move(bytes);
}

bool ScriptedKernel::hasFile(const std::string& name) const { return files_.count(name) != 0; }

const std::vector<unsigned char>& ScriptedKernel::file(const std::string& name) const {
  // An unknown name gives this shared empty vector, so a missing file and an empty one look alike
  // here; hasFile() tells them apart.
  static const std::vector<unsigned char> none;
  auto it = files_.find(name);
  return it == files_.end() ? none : it->second;
}

void ScriptedKernel::addFault(const Fault& fault) {
  const std::vector<FaultKind> kinds = faultKindsFor(fault.op);
  if (std::find(kinds.begin(), kinds.end(), fault.kind) == kinds.end()) {
    fail(std::string("fault plan: this kind of fault means nothing for ") + opName(fault.op));
    return;
  }
  // A faulted open enters nothing in the handle table, so a value that looked like a valid handle
  // would make later calls on it count as bad.
  if (fault.op == Op::Open && fault.kind == FaultKind::kValue && fault.value >= 0) {
    fail("fault plan: a failing open gives a negative handle");
    return;
  }
  if (fault.nth < 1) {
    fail("fault plan: calls are counted from 1");
    return;
  }
  faults_.push_back(fault);
}

std::vector<Call> ScriptedKernel::callsOf(Op op) const {
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.op == op) out.push_back(c);
  return out;
}

int ScriptedKernel::countOf(Op op) const {
  auto it = counts_.find(op);
  return it == counts_.end() ? 0 : it->second;
}

// Each service calls this exactly once, since the count goes up even when no fault applies. With
// nth = 3, calls 1 and 2 get null and call 3 gets the fault; a persistent one also covers call 4
// onwards. When several match, the one planned first wins. The pointer leads into faults_, so it
// must not be kept across addFault() or reset().
const Fault* ScriptedKernel::faultFor(Op op) {
  const int n = ++counts_[op];
  for (const Fault& f : faults_) {
    if (f.op != op) continue;
    if (n == f.nth || (f.persistent && n > f.nth)) {
      faultFired_ = true;
      return &f;
    }
  }
  return nullptr;
}

// On failure the call is already recorded with -1, so the caller must return at once and not
// record it again. Writing through a handle opened without HOST_O_RDWR counts as a bad handle too.
ScriptedKernel::OpenFile* ScriptedKernel::fileFor(Call& c, const Fault* fault, bool writing) {
  auto it = handles_.find(c.handle);
  if (it != handles_.end() && (!writing || it->second.writable)) return &it->second;
  ++badHandles_;
  c.result = -1;
  record(c, fault);
  return nullptr;
}

void ScriptedKernel::record(Call c, const Fault* fault) {
  c.faulted = fault != nullptr;
  calls_.push_back(std::move(c));
}

int32_t ScriptedKernel::open(const char* path, int32_t flags, int32_t mode) {
  Call c;
  c.op = Op::Open;
  c.path = path ? path : "(null)";
  c.a = flags;
  c.b = mode;
  const Fault* f = faultFor(Op::Open);
  int32_t result;
  // A planned fault is settled before the file table is touched, so a failing open neither creates
  // nor truncates a file.
  if (f != nullptr) {
    result = f->kind == FaultKind::kValue ? static_cast<int32_t>(f->value) : -1;
  } else if (path == nullptr) {
    result = -1;
  } else {
    const bool create = (flags & HOST_O_CREAT) != 0;
    if (!hasFile(path) && !create) {
      result = -1;
    } else {
      // Indexing the map creates a missing file, and clear() empties an existing one that is to be
      // truncated.
      if (!hasFile(path) || (flags & HOST_O_TRUNC)) files_[path].clear();
      // Closing does not give numbers back, so a stale handle is noticed instead of reaching a
      // newer file, unless setNextHandle() moves the counter back.
      result = nextHandle_++;
      handles_[result] = OpenFile{path, 0, (flags & HOST_O_RDWR) != 0};
    }
  }
  c.result = result;
  record(std::move(c), f);
  return result;
}

int32_t ScriptedKernel::close(int32_t handle) {
  Call c;
  c.op = Op::Close;
  c.handle = handle;
  const Fault* f = faultFor(Op::Close);
  // The handle is erased before the fault is considered, so a failed close leaves no leak to
  // report, and closing again counts as a bad handle.
  if (handles_.erase(handle) == 0) {
    ++badHandles_;
    c.result = -1;
  } else if (f != nullptr) {
    c.result = -1;  // the handle is given up all the same
  }
  record(c, f);
  return static_cast<int32_t>(c.result);
}

int32_t ScriptedKernel::read(int32_t handle, void* buffer, uint32_t count) {
  Call c;
  c.op = Op::Read;
  c.handle = handle;
  c.a = count;
  const Fault* f = faultFor(Op::Read);
  OpenFile* open = fileFor(c, f, false);
  if (open == nullptr) return -1;
  const std::vector<unsigned char>& bytes = files_[open->name];
  // A seek may leave the position beyond the end, where the difference is negative; the clamp
  // turns that into an ordinary end of file.
  const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(bytes.size()) - open->pos);
  int64_t deliver = std::min<int64_t>(count, left);
  int64_t result = deliver;
  if (f != nullptr) {
    switch (f->kind) {
      case FaultKind::kFail: deliver = 0, result = -1; break;
      case FaultKind::kShort:
        // Half of the count asked for, not of what is left: asking for 10 with 4 left still
        // delivers 4, with 20 left it delivers 5.
        deliver = std::min<int64_t>(deliver, count / 2);
        result = deliver;
        break;
      case FaultKind::kValue:
        // The reported and delivered amounts part here. Asking for 16 with 10 left and a value of
        // 14 copies 10 bytes, fills 4 with junk, moves the position by 10 and returns 14.
        result = f->value;
        deliver = f->value > 0 ? std::min<int64_t>(std::min<int64_t>(f->value, count), left) : 0;
        break;
    }
  }
  if (deliver > 0) memcpy(buffer, bytes.data() + open->pos, static_cast<size_t>(deliver));
  // A read that claims more than the file held fills the rest of what it
  // claims with junk, as a lying host's buffer would hold.
  const int64_t claimed = std::min<int64_t>(result, count);
  for (int64_t i = std::max<int64_t>(deliver, 0); i < claimed; ++i)
    static_cast<unsigned char*>(buffer)[i] = static_cast<unsigned char>(0x5B + 3 * i) | 1;
  open->pos += deliver;
  c.result = result;
  record(c, f);
  return static_cast<int32_t>(result);
}

int32_t ScriptedKernel::seek(int32_t handle, int32_t offset, int32_t origin) {
  Call c;
  c.op = Op::Seek;
  c.handle = handle;
  c.a = offset;
  c.b = origin;
  const Fault* f = faultFor(Op::Seek);
  auto it = handles_.find(handle);
  int64_t result = -1;
  if (it == handles_.end()) {
    ++badHandles_;
  } else if (f == nullptr || f->kind == FaultKind::kValue) {
    const int64_t size = static_cast<int64_t>(files_[it->second.name].size());
    // An origin other than end or current counts from the start of the file.
    const int64_t base = origin == HOST_SEEK_END   ? size
                         : origin == HOST_SEEK_CUR ? it->second.pos
                                                   : 0;
    const int64_t to = base + offset;
    // A target before the start fails and leaves the position alone; one past the end is accepted.
    if (to >= 0) {
      it->second.pos = to;
      result = to;
    }
    // The move has already been made, so only the reported position is false.
    if (f != nullptr) result = f->value;
  }
  c.result = result;
  record(c, f);
  return static_cast<int32_t>(result);
}

int32_t ScriptedKernel::write(int32_t handle, const void* buffer, uint32_t count) {
  Call c;
  c.op = Op::Write;
  c.handle = handle;
  c.a = count;
  const Fault* f = faultFor(Op::Write);
  OpenFile* open = fileFor(c, f, true);
  if (open == nullptr) return -1;
  int64_t deliver = count;
  int64_t result = count;
  if (f != nullptr) {
    switch (f->kind) {
      case FaultKind::kFail: deliver = 0, result = -1; break;
      case FaultKind::kShort: deliver = result = count / 2; break;
      case FaultKind::kValue:
        result = f->value;
        // The value is returned as it is, but no more than `count` bytes are stored: a value of
        // 100 for a write of 16 stores 16 and returns 100.
        deliver = f->value > 0 ? std::min<int64_t>(f->value, count) : 0;
        break;
    }
  }
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  // The record holds all the bytes the caller offered, even when a fault stores fewer, so `buffer`
  // must be readable for the full count.
  c.data.assign(p, p + count);
  std::vector<unsigned char>& bytes = files_[open->name];
  // The file grows only when the write ends past it: 5 bytes at position 8 of a 10-byte file make
  // it 13. A gap left by a seek past the end is filled with zeros.
  if (bytes.size() < static_cast<size_t>(open->pos + deliver))
    bytes.resize(static_cast<size_t>(open->pos + deliver));
  if (deliver > 0) memcpy(bytes.data() + open->pos, p, static_cast<size_t>(deliver));
  open->pos += deliver;
  c.result = result;
  record(std::move(c), f);
  return static_cast<int32_t>(result);
}

void* ScriptedKernel::alloc(uint32_t size) {
  Call c;
  c.op = Op::Alloc;
  c.a = size;
  const Fault* f = faultFor(Op::Alloc);
  void* block = nullptr;
  // A planned fault and a size over the limit both leave the block null and enter nothing in
  // blocks_, so there is nothing to free later.
  if (f == nullptr && size <= allocLimit_) {
    // Exactly `size` bytes, so that the sanitizers see any overrun.
    block = malloc(size == 0 ? 1 : size);
    unsigned char* p = static_cast<unsigned char*>(block);
    // Setting the low bit keeps every junk byte non-zero (0xA5, then 0xAD), so code that counts on
    // zeroed memory meets a wrong value at once.
    for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(0xA5 + 7 * i) | 1;
    blocks_[block] = size;
  }
  // The record says 1 or 0 rather than the address, which would differ between runs.
  c.result = block != nullptr;
  record(c, f);
  return block;
}

int32_t ScriptedKernel::free(void* block) {
  Call c;
  c.op = Op::Free;
  const Fault* f = faultFor(Op::Free);
  // Looking the pointer up first keeps strays, double frees and null away from the real allocator;
  // they are only counted and answered with -1.
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    ++badFrees_;
    c.result = -1;
  } else {
    // The size has to be read before the entry is erased.
    c.a = it->second;
    ::free(block);
    blocks_.erase(it);
    c.result = f != nullptr ? 0 : 1;
  }
  record(c, f);
  return static_cast<int32_t>(c.result);
}

int32_t ScriptedKernel::copyRow(FltBitmap* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
  Call c;
  c.op = Op::CopyRow;
  c.a = rowIndex;
  c.b = count;
  const Fault* f = faultFor(Op::CopyRow);
  HostBitmapView view;
  int32_t copied = 0;
  if (bitmap != nullptr && hostBitmapView(bitmap, &view) && rowIndex >= 0 && rowIndex < view.rows &&
      count >= 0) {
    // A row gives at most `pitch` bytes: asking for 12 with a pitch of 8 copies 8, and a short
    // fault then halves that to 4.
    copied = std::min(count, view.pitch);
    int32_t reported = copied;
    if (f != nullptr) {
      switch (f->kind) {
        case FaultKind::kFail: copied = 0, reported = -1; break;
        case FaultKind::kShort: copied = reported = copied / 2; break;
        case FaultKind::kValue:
          // The caller is told the value as planned while the copy stays within the row: with 8
          // bytes available, a value of 20 reports 20 and copies 8, and -2 reports -2 and copies
          // nothing.
          reported = static_cast<int32_t>(f->value);
          copied = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(f->value, copied)));
          break;
      }
    }
    if (copied > 0)
      memcpy(buffer, view.pixels + static_cast<size_t>(rowIndex) * static_cast<size_t>(view.pitch),
             static_cast<size_t>(copied));
    copied = reported;
  } else if (f != nullptr && f->kind != FaultKind::kShort) {
    copied = f->kind == FaultKind::kFail ? -1 : static_cast<int32_t>(f->value);
  }
  c.result = copied;
  record(c, f);
  return copied;
}

int32_t ScriptedKernel::setPalette(FltBitmap* bitmap, const FltPaletteEntry* entries,
                                   int32_t count) {
  Call c;
  c.op = Op::SetPalette;
  c.a = count;
  const Fault* f = faultFor(Op::SetPalette);
  // The entries are recorded even when a fault keeps them from being set, at 4 bytes each and
  // without the palette-size cap that applies to the copy below.
  if (entries != nullptr && count > 0) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(entries);
    c.data.assign(p, p + 4 * static_cast<size_t>(count));
  }
  HostBitmapView view;
  if (f == nullptr && bitmap != nullptr && hostBitmapView(bitmap, &view) &&
      view.palette != nullptr && count > 0)
    memcpy(view.palette, entries, 4 * static_cast<size_t>(std::min(count, HOST_PALETTE_SIZE)));
  c.result = f != nullptr ? 0 : 1;
  const int32_t result = static_cast<int32_t>(c.result);
  record(std::move(c), f);
  return result;
}

}  // namespace testkit

// The services the module imports, routed to the one scripted kernel.
extern "C" {
// These have C linkage so that the module's imports resolve to them at link time. They hold no
// state, so the module and the test see the same kernel through instance().
int32_t hostOpen(const char* path, int32_t flags, int32_t mode) {
  return testkit::ScriptedKernel::instance().open(path, flags, mode);
}
int32_t hostClose(int32_t handle) { return testkit::ScriptedKernel::instance().close(handle); }
int32_t hostRead(int32_t handle, void* buffer, uint32_t count) {
  return testkit::ScriptedKernel::instance().read(handle, buffer, count);
}
int32_t hostSeek(int32_t handle, int32_t offset, int32_t origin) {
  return testkit::ScriptedKernel::instance().seek(handle, offset, origin);
}
int32_t hostWrite(int32_t handle, const void* buffer, uint32_t count) {
  return testkit::ScriptedKernel::instance().write(handle, buffer, count);
}
void* hostAlloc(uint32_t size) { return testkit::ScriptedKernel::instance().alloc(size); }
int32_t hostFree(void* block) { return testkit::ScriptedKernel::instance().free(block); }
int32_t hostCopyRow(FltBitmap* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
  return testkit::ScriptedKernel::instance().copyRow(bitmap, buffer, rowIndex, count);
}
int32_t hostSetPalette(FltBitmap* bitmap, const FltPaletteEntry* entries, int32_t count) {
  return testkit::ScriptedKernel::instance().setPalette(bitmap, entries, count);
}
}
