// SPDX-License-Identifier: MIT
// What differs between POSIX and Windows in the machine, the process and its
// signals, for the rest of the tool (the file operations are in
// file_ops.h): one declaration each here, system_posix.cpp and
// system_windows.cpp behind them (CMake builds the one of the target).
#ifndef RASFLT_TOOL_PLATFORM_SYSTEM_H
#define RASFLT_TOOL_PLATFORM_SYSTEM_H

#include <stdint.h>
#include <stdio.h>

namespace rastool {

// Whether this is the Windows build.
bool isWindowsBuild();

// The CPUs this process may run on (its affinity mask), at least 1.
int cpusAllowed();

// The machine's memory in bytes, 0 when unknown.
uint64_t physicalMemory();

// Whether the open stream `f` is a terminal.
bool isTerminal(FILE* f);

// Makes the open stream `f` (stdin or stdout) carry bytes unchanged, where
// the system would translate line ends.
void setBinary(FILE* f);

// Pauses the calling thread for about `milliseconds` (async-signal-safe on
// POSIX systems).
void pause(int milliseconds);

// Lets another thread that is ready run on this thread's CPU.
void yieldToOthers();

// The signals that end the process and that the tool cleans up after:
// SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ on POSIX systems; SIGINT and
// SIGTERM on Windows, which has no others.
//
// Blocks them in the calling thread and in the threads it starts after.
// False where they cannot be blocked (always, on Windows).
bool blockEndingSignals();
// Lets them in again in the calling thread.
void unblockEndingSignals();
// Waits for one of them, blocked, to arrive: the signal, or 0 when the wait
// failed.
int waitForEndingSignal();
// Has `handler` run on each of them.
void handleEndingSignals(void (*handler)(int));
// Has `handler` run on the thread that reads a mapped file whose bytes are
// gone (SIGBUS; nothing on Windows, which reads such files rather than
// maps them).
void handleBusError(void (*handler)(int));
// Whether a handler runs on a thread of its own (Windows), where it may
// wait for other threads, rather than on a thread it interrupted (POSIX).
bool handlersRunApart();
// Ends the process by `signal`: its default action, let in on the calling
// thread (exit status 128 + signal, should that not end it).
[[noreturn]] void endProcessBy(int signal);

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_SYSTEM_H
