#include "tool/files/signals.h"

#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <exception>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#endif

#include "tool/files/temporary_file.h"
#include "tool/platform/park.h"

namespace rastool {
namespace {

// Writers inside SignalsHeld, and whether the process is ending by a signal.
// Each side sets its own flag before it reads the other's (both sequentially
// consistent), so a writer never starts once the end has begun and the end
// never passes a writer.
std::atomic<int> holders{0};
std::atomic<bool> ending{false};

void pauseBriefly() {
#if defined(_WIN32)
  Sleep(1);
#else
  usleep(1000);
#endif
}

void waitForHolders() {
  ending.store(true);
  while (holders.load() > 0) pauseBriefly();
}

[[noreturn]] void endOnTerminate() {
  removeAllTemporaries(false);
#if defined(__GLIBCXX__)
  __gnu_cxx::__verbose_terminate_handler();  // says what was thrown, then aborts
#endif
  abort();
}

#if defined(_WIN32)
extern "C" void endBySignal(int signal) {
  waitForHolders();
  removeAllTemporaries(false);  // Windows runs the handler on a thread of its own
  ::signal(signal, SIG_DFL);
  raise(signal);
}
#else
const int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// Ends the process by `signal`, its temporary files removed: the default
// action on this thread, the only one that lets the signal in.
[[noreturn]] void endBy(int signal, bool fromHandler) {
  if (!fromHandler) {
    waitForHolders();
    // The others could make a file after the removal (the module creates
    // its output by name): they are held still first.
    parkOtherThreads(1000);
  }
  removeAllTemporaries(fromHandler);
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  (void)pthread_sigmask(SIG_UNBLOCK, &one, nullptr);  // cannot fail for a valid set
  raise(signal);
  _exit(128 + signal);  // the default action ends the process before this
}

extern "C" void endBySignal(int signal) { endBy(signal, true); }

extern "C" void endByBusError(int signal) {
  static const char kWords[] = "rastool: an input file changed while it was read (bus error)\n";
  (void)!write(2, kWords, sizeof kWords - 1);  // the process is ending: nothing to do if it fails
  endBy(signal, true);
}
#endif

}  // namespace

void installCleanupHandlers() {
  std::set_terminate(endOnTerminate);
  enrolThread();  // the main thread converts too; it stays enrolled to the end
#if defined(_WIN32)
  signal(SIGINT, endBySignal);
  signal(SIGTERM, endBySignal);
#else
  // A mapped input that another process cuts short faults on the thread
  // that reads it (SIGBUS): that thread removes the temporary files and
  // ends the process.
  signal(SIGBUS, endByBusError);
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kHandled) sigaddset(&set, s);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0) {
    try {
      std::thread([set]() {
        for (;;) {
          int signal = 0;
          if (sigwait(&set, &signal) == 0) endBy(signal, false);
        }
      }).detach();
      return;
    } catch (const std::exception&) {  // std::system_error, std::bad_alloc
      // No thread to be had: handlers instead, with the signals let in. A
      // handler cannot wait for SignalsHeld (it may have interrupted the
      // holder), so a rewrite in place is then not safe from signals.
      (void)pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
  }
  for (const int s : kHandled) signal(s, endBySignal);
#endif
}

SignalsHeld::SignalsHeld() {
  holders.fetch_add(1);
  if (ending.load()) {
    // The process is ending: this writer must not start. Step aside and
    // wait for the end.
    holders.fetch_sub(1);
    for (;;) pauseBriefly();
  }
}

SignalsHeld::~SignalsHeld() { holders.fetch_sub(1); }

}  // namespace rastool
