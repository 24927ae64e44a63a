// SPDX-License-Identifier: MIT
// What differs between POSIX and Windows in the machine, the process and its
// signals, for the rest of the tool (the file operations are in
// file_ops.h): one declaration each here, system_posix.cpp and
// system_windows.cpp behind them (CMake builds the one of the target).
#ifndef RASFLT_TOOL_PLATFORM_SYSTEM_H
#define RASFLT_TOOL_PLATFORM_SYSTEM_H

#include <stdint.h>
#include <stdio.h>

#include <string>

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

// The signals that end the process and that the tool cleans up after, on
// POSIX systems every one whose default action ends it and that never
// comes of the process's own doing: SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, SIGXFSZ, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGIO, SIGPWR and the real-time signals; SIGINT and SIGTERM on Windows,
// which has no others.
//
// Blocks them in the calling thread and in the threads it starts after.
// False where they cannot be blocked (always, on Windows).
bool blockEndingSignals();
// Lets them in again in the calling thread.
void unblockEndingSignals();
// Starts a thread of its own that waits for them, blocked, and calls
// `onSignal` with each that arrives; the faults below that another process
// sends (kill -BUS) come to it too. False with the reason in *why where no
// thread can be had (always, on Windows).
bool startSignalThread(void (*onSignal)(int signal), std::string* why);
// Has `handler` run on each of them, on whatever thread it interrupts.
void handleEndingSignals(void (*handler)(int));
// Has `handler` run on the thread where a fault arises: SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS, or SIGABRT of abort(), with
// `mappedFileCut` for a SIGBUS of a mapped file that was cut short. The
// same signals sent by another process go to the signal thread while it
// runs (it blocks them; they are no fault of this process's), to `handler`
// otherwise. Nothing on Windows, nor under a sanitizer, whose own handlers
// report faults.
void handleFaults(void (*handler)(int signal, bool mappedFileCut));
// Whether a handler runs on a thread of its own (Windows), where it may
// wait for other threads, rather than on a thread it interrupted (POSIX).
bool handlersRunApart();
// Ends the process by `signal`: its default action restored and let in on
// the calling thread, so that the parent sees the process killed by it
// (_exit(128 + signal) only should the system not end it).
[[noreturn]] void endProcessBy(int signal);

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_SYSTEM_H
