// SPDX-License-Identifier: MIT
// The machine, the process and its signals (system.h) on Windows.
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stdlib.h>
#include <windows.h>

#include "tool/platform/system.h"

// The mingw start-up code expands wildcards (*.ras) on the command line.
extern "C" {
// Answers the same questions through Win32 and C runtime calls. Ending signals cannot be blocked
// or waited for here: those calls report failure at once, which leaves handleEndingSignals as the
// way to learn of one.
int _dowildcard = -1;
}

namespace rastool {

bool isWindowsBuild() { return true; }

int cpusAllowed() {
  DWORD_PTR process = 0, system = 0;
  // A mask of 0 can come back from a successful call, for a process with threads in several
  // processor groups; the system's processor count is used then.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3 CPUs.
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

uint64_t physicalMemory() {
  MEMORYSTATUSEX status;
  // The call fails unless the structure's size is filled in first.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullTotalPhys) : 0;
}

bool isTerminal(FILE* f) { return _isatty(_fileno(f)) != 0; }

void setBinary(FILE* f) { (void)_setmode(_fileno(f), _O_BINARY); }  // already so if it fails

void pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void yieldToOthers() { SwitchToThread(); }

bool blockEndingSignals() { return false; }

void unblockEndingSignals() {}

bool startSignalThread(void (*)(int), std::string* why) {
  why->clear();  // Windows runs each handler on a thread of its own instead
  return false;
}

void handleEndingSignals(void (*handler)(int)) {
  signal(SIGINT, handler);
  signal(SIGTERM, handler);
}

void handleFaults(void (*)(int, bool)) {}

bool handlersRunApart() { return true; }

void endProcessBy(int signal) {
  ::signal(signal, SIG_DFL);
  raise(signal);
  _exit(128 + signal);  // the default action ends the process before this
}

}  // namespace rastool
