// SPDX-License-Identifier: MIT
// The machine, the process and its signals (system.h) on POSIX systems.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "tool/platform/failure.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

// Every signal whose default action ends the process and that only comes
// from outside it (another process, the terminal, a timer or limit the
// process never sets, a write past a limit, which stays blocked on the
// writing thread and fails the write instead).
const int kEndingSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGXFSZ,
                              SIGXCPU,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
#if defined(SIGPWR)
                              SIGPWR,
#endif
#if defined(SIGSTKFLT)
                              SIGSTKFLT,
#endif
                              SIGIO};
// The signals of a fault, which a thread raises by itself: blocked, the
// system ends the process by them at once, so they are handled instead.
const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kEndingSignals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

sigset_t faultSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kFaultSignals) sigaddset(&set, s);
  return set;
}

// The signal thread, once it runs, and what it calls.
pthread_t signalThread;
std::atomic<bool> signalThreadRuns{false};
void (*onEndingSignal)(int) = nullptr;
void (*onFault)(int, bool) = nullptr;

void* waitForSignals(void*) {
  sigset_t set = endingSignals();
  for (const int s : kFaultSignals) sigaddset(&set, s);
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) == 0) onEndingSignal(signal);
  }
  return nullptr;
}

void faultHandler(int signal, siginfo_t* info, void*) {
  // Sent by another process (kill, sigqueue, tgkill): no fault of ours.
  const bool sent = info->si_code <= 0 && info->si_pid != getpid();
  if (sent && signalThreadRuns.load()) {
    (void)pthread_kill(signalThread, signal);  // it blocks the signal and waits for it
    return;
  }
  onFault(signal, !sent && signal == SIGBUS && info->si_code == BUS_ADRERR);
}

}  // namespace

bool isWindowsBuild() { return false; }

// Counts the CPUs in the affinity mask; where the mask cannot be read, as when the machine has
// more CPUs than cpu_set_t holds, the number online stands in, or 1.
int cpusAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

bool isTerminal(FILE* f) { return isatty(fileno(f)) != 0; }

void setBinary(FILE*) {}

void pause(int milliseconds) {
  const struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  (void)nanosleep(&wait, nullptr);  // woken early by a signal: a shorter pause
}

void yieldToOthers() { sched_yield(); }

bool blockEndingSignals() {
  const sigset_t set = endingSignals();
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

void unblockEndingSignals() {
  const sigset_t set = endingSignals();
  (void)pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // cannot fail for a valid set
}

bool startSignalThread(void (*onSignal)(int), std::string* why) {
  onEndingSignal = onSignal;
  // Started with the faults blocked too, so that a fault signal sent to it
  // before it waits stays pending for its wait.
  const sigset_t faults = faultSignals();
  sigset_t before;
  if (pthread_sigmask(SIG_BLOCK, &faults, &before) != 0) return failWith(why, strerror(errno));
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    // The thread does next to nothing: a small stack, where memory is short.
    (void)pthread_attr_setstacksize(&attributes, 256 * 1024);  // the default stays if refused
    (void)pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);  // valid
    error = pthread_create(&signalThread, &attributes, waitForSignals, nullptr);
    (void)pthread_attr_destroy(&attributes);  // cannot fail for one made here
  }
  (void)pthread_sigmask(SIG_SETMASK, &before, nullptr);  // cannot fail for a mask it gave
  if (error != 0) return failWith(why, strerror(error));
  signalThreadRuns.store(true);
  return true;
}

void handleEndingSignals(void (*handler)(int)) {
  for (const int s : kEndingSignals) ::signal(s, handler);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) ::signal(s, handler);
}

void handleFaults(void (*handler)(int, bool)) {
  if (kSanitized) return;
  onFault = handler;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = faultHandler;
  action.sa_flags = SA_SIGINFO;
  sigfillset(&action.sa_mask);  // nothing else runs on the thread meanwhile
  for (const int s : kFaultSignals) (void)sigaction(s, &action, nullptr);  // valid for each
}

bool handlersRunApart() { return false; }

// The default action is restored before the signal is unblocked: one already pending is delivered
// at the unblocking, and would otherwise run the old handler again.
void endProcessBy(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  (void)pthread_sigmask(SIG_UNBLOCK, &one, nullptr);  // cannot fail for a valid set
  raise(signal);
  _exit(128 + signal);  // the default action ends the process before this
}

}  // namespace rastool
