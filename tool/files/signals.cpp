// SPDX-License-Identifier: MIT
// The signal thread (or handlers), the faults and std::terminate, and the
// writers that hold the end back.
#include "tool/files/signals.h"

#include <stdlib.h>

#include <atomic>
#include <exception>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "tool/files/temporary_file.h"
#include "tool/platform/file_ops.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

// Writers inside EndingHeldOff, and whether the process is ending. Each
// side sets its own before it reads the other's (both sequentially
// consistent), so a writer never starts once the end has begun and the end
// never passes a writer.
std::atomic<int> holders{0};
std::atomic<bool> ending{false};

// Set once, before any other thread starts.
bool signalThreadRuns = false;
std::string noSignalThread;  // why not

// This thread's EndingHeldOff, if it has one: a plain pointer in the
// program's own thread storage, which a handler on the thread may read.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((tls_model("initial-exec")))
#endif
thread_local const EndingHeldOff* heldHere = nullptr;

[[noreturn]] void parkForEver() {
  for (;;) pause(1000);
}

// What every ending does before the process goes: no writer starts from now
// on; a rewrite that this thread had under way, which it will not finish,
// is put back; the writers on other threads are waited for; the temporary
// files are removed. `inHandler`: on a thread that may have been stopped
// anywhere (the list of temporary files may be locked).
void beforeTheEnd(bool inHandler) {
  ending.store(true);
  if (const EndingHeldOff* own = heldHere) {
    heldHere = nullptr;
    own->putBack();
    holders.fetch_sub(1);  // back as it was: nothing to wait for on this thread
  }
  while (holders.load() > 0) pause(1);
  removeAllTemporaries(inHandler);
}

[[noreturn]] void endBy(int signal, bool inHandler) {
  beforeTheEnd(inHandler);
  endProcessBy(signal);
}

void endOnSignalThread(int signal) { endBy(signal, false); }

extern "C" void endBySignal(int signal) { endBy(signal, !handlersRunApart()); }

void endByFault(int signal, bool mappedFileCut) {
  if (mappedFileCut) {
    static const char kWords[] = "rastool: an input file changed while it was read (bus error)\n";
    // The process is ending: nothing to do if this fails.
    (void)writeAll(2, reinterpret_cast<const unsigned char*>(kWords), sizeof kWords - 1);
  }
  endBy(signal, true);
}

[[noreturn]] void endOnTerminate() {
  // Thrown from anywhere: the list of temporary files may be locked.
  beforeTheEnd(true);
#if defined(__GLIBCXX__)
  __gnu_cxx::__verbose_terminate_handler();  // says what was thrown, then aborts
#endif
  abort();
}

}  // namespace

void installCleanupHandlers() {
  std::set_terminate(endOnTerminate);
  handleFaults(endByFault);
  if (blockEndingSignals()) {
    if (startSignalThread(endOnSignalThread, &noSignalThread)) {
      signalThreadRuns = true;
      return;
    }
    // No thread to be had: handlers instead, with the signals let in.
    unblockEndingSignals();
  }
  handleEndingSignals(endBySignal);
}

bool endingsWait(std::string* why) {
  if (signalThreadRuns || handlersRunApart()) return true;
  *why = "no thread could be started to take signals";
  if (!noSignalThread.empty()) *why += " (" + noSignalThread + ")";
  return false;
}

EndingHeldOff::EndingHeldOff(void (*putBack)(void*), void* context)
    : putBack_(putBack), context_(context) {
  holders.fetch_add(1);
  if (ending.load()) {
    // The process is ending: this writer must not start. Step aside and
    // wait for the end.
    holders.fetch_sub(1);
    parkForEver();
  }
  heldHere = this;
}

EndingHeldOff::~EndingHeldOff() {
  heldHere = nullptr;
  holders.fetch_sub(1);
  // The end has begun: it ends the process, by its signal, not this thread.
  if (ending.load()) parkForEver();
}

}  // namespace rastool
