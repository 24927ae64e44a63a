// SPDX-License-Identifier: MIT
// The signals that end rastool, and the temporary files they must not leave.
//
// On POSIX systems SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ are blocked
// in every thread and taken by one thread of their own, which removes the
// temporary files (files/temporary_file.h) and then ends the process by the
// same signal. A SIGPIPE or SIGXFSZ that a write raises stays with the
// writing thread, blocked: the write fails with EPIPE or EFBIG instead and
// the failure takes its usual way, temporary files removed. On Windows,
// which has only SIGINT and SIGTERM, a handler does the same.
#ifndef RASFLT_TOOL_FILES_SIGNALS_H
#define RASFLT_TOOL_FILES_SIGNALS_H

namespace rastool {

// Sets the above up; call it before any thread starts, so that every thread
// inherits the blocked signals. Also removes the temporary files when the
// process ends by std::terminate.
void installCleanupHandlers();

// While one exists, a signal that ends the process waits: the process ends
// only after the last one goes. For writing into a file that must not be
// left half written.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_SIGNALS_H
