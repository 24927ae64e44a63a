// SPDX-License-Identifier: MIT
// The endings of rastool, and the temporary files and half-made rewrites
// they must not leave.
//
// On POSIX systems every signal that would end the process from outside
// (platform/system.h: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// ... and the faults another process sends) is blocked in every thread and
// taken by one thread of its own, which waits for each rewrite in place
// under way to finish, removes the temporary files (files/temporary_file.h)
// and then ends the process by the same signal. SIGUSR1 and SIGUSR2 end it
// too: rastool gives them no meaning, and a sender that gets no end from
// either would be left waiting for one. A SIGPIPE or SIGXFSZ that a write
// raises stays with the writing thread, blocked: the write fails with EPIPE
// or EFBIG instead and the failure takes its usual way. A fault of the
// process's own (SIGSEGV, SIGBUS, abort()) and std::terminate end it the
// same way from the thread they arise on, after putting back the old
// contents of a rewrite that thread had under way. On Windows, which has
// only SIGINT and SIGTERM, a handler on a thread of its own does the same.
//
// Where no thread can be had for the signals, handlers take them instead;
// a handler may have interrupted any thread and cannot wait for it, so a
// rewrite in place is then refused (endingsWait()).
#ifndef RASFLT_TOOL_FILES_SIGNALS_H
#define RASFLT_TOOL_FILES_SIGNALS_H

#include <string>

namespace rastool {

// Sets the above up; call it before any thread starts, so that every thread
// inherits the blocked signals.
void installCleanupHandlers();

// Whether an ending of the process waits for the writers inside
// EndingHeldOff (the signal thread runs, or handlers run apart). False with
// the reason in *why otherwise.
bool endingsWait(std::string* why);

// While one exists, an ending of the process waits: the process ends only
// after the last one goes (and the thread that had one goes no further
// once the end has begun). An ending that arises on the very thread that
// holds one, which it cannot wait for, calls putBack(context) first, which
// must be async-signal-safe. For writing into a file that must not be left
// half written.
class EndingHeldOff {
 public:
  EndingHeldOff(void (*putBack)(void* context), void* context);
  ~EndingHeldOff();
  EndingHeldOff(const EndingHeldOff&) = delete;
  EndingHeldOff& operator=(const EndingHeldOff&) = delete;
  // For an ending on this thread.
  void putBack() const { putBack_(context_); }

 private:
  void (*putBack_)(void*);
  void* context_;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_SIGNALS_H
