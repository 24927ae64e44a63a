// SPDX-License-Identifier: MIT
#include "plugins/core/kernel.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "rasflt/hostkern.h"

namespace rasplug {
namespace {

// Answers the host services from memory: calls on a thread go to the Session that the innermost
// SessionScope made current there, reading from its input and writing through its callback. A
// FaultPlan set on the thread before the scope opens can make chosen calls fail. The session
// counts live blocks and open handles, so that closing the scope detects what was left over, and
// keeps its first noted failure for hostkernTakeFailure. All state is per thread, so sessions on
// different threads do not mix.
thread_local Session* current = nullptr;
thread_local FaultPlan* threadPlan = nullptr;
thread_local int leakedSessions = 0;

constexpr int32_t kHandleCount =
    static_cast<int32_t>(sizeof(Session::handles) / sizeof(Session::handles[0]));

// True when the current call is to fail as the plan says; every call of a
// session is counted.
bool faulted() {
  FaultPlan* plan = current != nullptr ? current->plan : nullptr;
  if (plan == nullptr) return false;
  ++plan->calls;
  // With failAt 3, call 3 alone fails, or call 3 and all later ones when persistent. With failAt 0
  // calls are counted but none fails.
  const bool fail = plan->failAt != 0 && (plan->calls == plan->failAt ||
                                          (plan->persistent && plan->calls > plan->failAt));
  if (fail) plan->fired = true;
  return fail;
}

// A non-null result also means that current is set, which hostRead, hostSeek and hostWrite rely on
// when they use it unchecked.
Session::Handle* handleOf(int32_t handle) {
  if (current == nullptr || handle < 0 || handle >= kHandleCount) return nullptr;
  Session::Handle* h = &current->handles[handle];
  return h->open ? h : nullptr;
}

// Keeps the first error; later ones do not replace it until the record is taken.
void noteFailure(int error) {
  if (current != nullptr && current->failure == 0) current->failure = error;
}

}  // namespace

// The plan is picked up here, so a later setFaultPlan does not reach a session already in scope.
// Scopes nest: the one replaced comes back on destruction.
SessionScope::SessionScope(Session* session) : previous_(current) {
  session->plan = threadPlan;
  current = session;
}

// A session counts once, however many blocks or handles it still holds.
SessionScope::~SessionScope() {
  bool held = current->liveBlocks != 0;
  for (const Session::Handle& h : current->handles) held = held || h.open;
  if (held) ++leakedSessions;
  current = previous_;
}

// The plan is borrowed and its counters are updated in place, so it must outlive the sessions that
// use it.
void setFaultPlan(FaultPlan* plan) { threadPlan = plan; }

int takeLeakedSessions() {
  const int n = leakedSessions;
  leakedSessions = 0;
  return n;
}

}  // namespace rasplug

using rasplug::current;

extern "C" {

int32_t FLT_CALL hostkernTakeFailure(void) {
  if (current == nullptr) return 0;
  const int32_t error = current->failure;
  current->failure = 0;
  return error;
}

int32_t FLT_CALL hostOpen(const char* path, int32_t flags, int32_t /*mode*/) {
  // faulted() is tested first so that a refused call is still counted and the plan's numbering
  // holds.
  if (rasplug::faulted() || current == nullptr || path == nullptr) return -1;
  const bool output = (flags & (HOST_O_CREAT | HOST_O_TRUNC | HOST_O_RDWR)) != 0;
  if (strcmp(path, output ? rasplug::kOutputName : rasplug::kInputName) != 0) return -1;
  if (output ? current->write == nullptr : current->input == nullptr) return -1;
  // The lowest free slot is the handle; when all are open the call fails.
  for (int32_t i = 0; i < rasplug::kHandleCount; ++i) {
    rasplug::Session::Handle& h = current->handles[i];
    if (h.open) continue;
    h.open = true;
    h.output = output;
    h.pos = 0;
    return i;
  }
  return -1;
}

int32_t FLT_CALL hostClose(int32_t handle) {
  rasplug::Session::Handle* h = rasplug::handleOf(handle);
  const bool fail = rasplug::faulted();
  if (h == nullptr) return -1;
  h->open = false;  // given up whatever the result
  return fail ? -1 : 0;
}

int32_t FLT_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
  rasplug::Session::Handle* h = rasplug::handleOf(handle);
  if (rasplug::faulted() || h == nullptr || h->output) {
    rasplug::noteFailure(EIO);
    return -1;
  }
  if (count > INT32_MAX) count = INT32_MAX;
  const RasfltInput* in = current->input;
  // A seek may pass the end, so the test keeps the unsigned subtraction from wrapping. With size
  // 100 and count 32, position 90 reads 10 bytes and position 120 reads none.
  const uint64_t left = h->pos < in->size ? in->size - h->pos : 0;
  const uint32_t n = left < count ? static_cast<uint32_t>(left) : count;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint32_t got = n;
  if (n > 0 && in->bytes != nullptr) {
    memcpy(out, in->bytes + h->pos, n);
  } else if (n > 0) {
    got = in->read(in->data, h->pos, out, n);
    // A short read still returns the bytes it got; only the record shows the failure.
    if (got < n) rasplug::noteFailure(EIO);
  }
  h->pos += got;
  return static_cast<int32_t>(got);
}

int32_t FLT_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
  rasplug::Session::Handle* h = rasplug::handleOf(handle);
  if (rasplug::faulted() || h == nullptr) {
    rasplug::noteFailure(EIO);
    return -1;
  }
  // The output's size is what was written: the module only writes forward.
  const int64_t size =
      h->output ? static_cast<int64_t>(h->pos) : static_cast<int64_t>(current->input->size);
  const int64_t base = origin == HOST_SEEK_END   ? size
                       : origin == HOST_SEEK_CUR ? static_cast<int64_t>(h->pos)
                                                 : 0;
  // Summed in 64 bits, so a large offset cannot overflow before the range check. On output only
  // the current position is accepted.
  const int64_t to = base + offset;
  if (to < 0 || to > INT32_MAX || (h->output && to != static_cast<int64_t>(h->pos))) {
    rasplug::noteFailure(to < 0 ? EINVAL : EOVERFLOW);
    return -1;
  }
  h->pos = static_cast<uint64_t>(to);
  return static_cast<int32_t>(to);
}

int32_t FLT_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count) {
  rasplug::Session::Handle* h = rasplug::handleOf(handle);
  if (rasplug::faulted() || h == nullptr || !h->output || count > INT32_MAX) return -1;
  // An empty write never reaches the callback.
  const uint32_t put =
      count == 0
          ? 0
          : current->write(current->writeData, static_cast<const unsigned char*>(buffer), count);
  h->pos += put;
  return static_cast<int32_t>(put);
}

void* FLT_CALL hostAlloc(uint32_t size) {
  if (rasplug::faulted() || current == nullptr) return nullptr;
  // One byte is asked for size 0, so that null always means failure.
  void* block = malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++current->liveBlocks;
  return block;
}

int32_t FLT_CALL hostFree(void* block) {
  const bool fail = rasplug::faulted();
  if (block == nullptr || current == nullptr) return 0;
  free(block);  // freed whatever the result
  --current->liveBlocks;
  return fail ? 0 : 1;
}

// Bitmaps are laid out as the stand-in kernel's (rasflt/hostkern.h), which
// the plugins' bitmaps (refhost/bitmap.h) follow.
int32_t FLT_CALL hostCopyRow(FltBitmap* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
  HostBitmapView view;
  if (rasplug::faulted() || bitmap == nullptr || buffer == nullptr || count < 0 ||
      !hostBitmapView(bitmap, &view) || rowIndex < 0 || rowIndex >= view.rows)
    return 0;
  // Clamped to the row: with pitch 12, a count of 20 copies 12.
  const int32_t n = count < view.pitch ? count : view.pitch;
  memcpy(buffer, view.pixels + static_cast<size_t>(rowIndex) * static_cast<size_t>(view.pitch),
         static_cast<size_t>(n));
  return n;
}

int32_t FLT_CALL hostSetPalette(FltBitmap* bitmap, const FltPaletteEntry* entries, int32_t count) {
  HostBitmapView view;
  if (rasplug::faulted() || bitmap == nullptr || entries == nullptr || count <= 0 ||
      !hostBitmapView(bitmap, &view) || view.palette == nullptr) {
    // The module does not look at the result; a load whose palette was not
    // set must not pass for a good one.
    rasplug::noteFailure(EIO);
    return 0;
  }
  // Entries past the count given keep their old colours.
  const int32_t n = count < HOST_PALETTE_SIZE ? count : HOST_PALETTE_SIZE;
  memcpy(view.palette, entries, static_cast<size_t>(n) * sizeof *entries);
  return 1;
}

}  // extern "C"
