// SPDX-License-Identifier: MIT
// The signal thread (or handlers), and the writers that hold the end back.
#include "tool/files/signals.h"

#include <stdlib.h>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "tool/files/temporary_file.h"
#include "tool/platform/file_ops.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

// Writers inside SignalsHeld, and whether the process is ending by a signal.
// Each side sets its own flag before it reads the other's (both sequentially
// consistent), so a writer never starts once the end has begun and the end
// never passes a writer.
std::atomic<int> holders{0};
std::atomic<bool> ending{false};

void waitForHolders() {
  ending.store(true);
  while (holders.load() > 0) pause(1);
}

[[noreturn]] void endOnTerminate() {
  removeAllTemporaries(false);
#if defined(__GLIBCXX__)
  __gnu_cxx::__verbose_terminate_handler();  // says what was thrown, then aborts
#endif
  abort();
}

// Ends the process by `signal`, its temporary files removed. The other
// threads run on meanwhile: a create of the module's that comes after the
// removal finds no folder (files/temporary_file.h). A handler that
// interrupted a thread (`fromHandler`) must not wait for it.
[[noreturn]] void endBy(int signal, bool fromHandler) {
  if (!fromHandler) waitForHolders();
  removeAllTemporaries(fromHandler);
  endProcessBy(signal);
}

extern "C" void endBySignal(int signal) { endBy(signal, !handlersRunApart()); }

extern "C" void endByBusError(int signal) {
  static const char kWords[] = "rastool: an input file changed while it was read (bus error)\n";
  // The process is ending: nothing to do if this fails.
  (void)writeAll(2, reinterpret_cast<const unsigned char*>(kWords), sizeof kWords - 1);
  endBy(signal, true);
}

}  // namespace

void installCleanupHandlers() {
  std::set_terminate(endOnTerminate);
  // A mapped input that another process cuts short faults on the thread
  // that reads it (SIGBUS): that thread removes the temporary files and
  // ends the process.
  handleBusError(endByBusError);
  if (blockEndingSignals()) {
    try {
      std::thread([]() {
        for (;;) {
          const int signal = waitForEndingSignal();
          if (signal != 0) endBy(signal, false);
        }
      }).detach();
      return;
    } catch (const std::exception&) {  // std::system_error, std::bad_alloc
      // No thread to be had: handlers instead, with the signals let in. A
      // handler cannot wait for SignalsHeld (it may have interrupted the
      // holder), so a rewrite in place is then not safe from signals.
      unblockEndingSignals();
    }
  }
  handleEndingSignals(endBySignal);
}

SignalsHeld::SignalsHeld() {
  holders.fetch_add(1);
  if (ending.load()) {
    // The process is ending: this writer must not start. Step aside and
    // wait for the end.
    holders.fetch_sub(1);
    for (;;) pause(1);
  }
}

SignalsHeld::~SignalsHeld() { holders.fetch_sub(1); }

}  // namespace rastool
