// SPDX-License-Identifier: MIT
// The machine, the process and its signals (system.h) on POSIX systems.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "tool/platform/system.h"

namespace rastool {
namespace {

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

bool isWindowsBuild() { return false; }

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

int waitForEndingSignal() {
  const sigset_t set = endingSignals();
  int signal = 0;
  return sigwait(&set, &signal) == 0 ? signal : 0;
}

void handleEndingSignals(void (*handler)(int)) {
  for (const int s : kEndingSignals) ::signal(s, handler);
}

void handleBusError(void (*handler)(int)) { ::signal(SIGBUS, handler); }

bool handlersRunApart() { return false; }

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
