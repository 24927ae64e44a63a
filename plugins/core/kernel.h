// SPDX-License-Identifier: MIT
// The plugins' own host kernel: the nine services over the bytes a toolkit
// hands a plugin, never a path of the file system.
//
// A plugin calls the module only inside a Session, which it makes current on
// its thread for the call (SessionScope): the module calls the kernel only on
// the thread that entered it, so each thread's sessions are its own and
// toolkits may load on several threads at once. A session serves two files:
// the input, whose bytes the plugin holds or reads where they lie
// (kInputName, read only; plugin_core.h's RasfltInput), and the
// output, handed on to a write function as the module writes it
// (kOutputName). Any other name, and any open outside a session, fails.
// Memory comes from the C library's heap.
//
// The services are linked into each plugin with the module's objects and
// hidden there (each plugin exports nothing but its toolkit's entry points),
// so the module's references bind to these definitions inside the plugin,
// whatever other rasflt module or kernel the process has loaded.
#ifndef RASFLT_PLUGINS_CORE_KERNEL_H
#define RASFLT_PLUGINS_CORE_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#include "plugins/core/plugin_core.h"

namespace rasplug {

constexpr char kInputName[] = "rasflt-plugin:input";
constexpr char kOutputName[] = "rasflt-plugin:output";

// Takes `count` bytes of the output; returns the bytes it took (`count`
// unless it failed).
typedef uint32_t (*WriteFn)(void* data, const unsigned char* bytes, uint32_t count);

// For tests: the kernel calls of a session counted from 1 in the order made;
// call `failAt` fails (and every later one with `persistent`), in the way the
// call fails when the system refuses it: open, read, seek and write give -1,
// alloc null, and close, free, copyRow and setPalette their failure values.
struct FaultPlan {
  uint64_t failAt = 0;  // 0: none
  bool persistent = false;
  uint64_t calls = 0;  // the calls made so far, across sessions
  bool fired = false;
};

// What the kernel serves during one call into the module.
struct Session {
  const RasfltInput* input = nullptr;
  WriteFn write = nullptr;
  void* writeData = nullptr;

  // Kept by the kernel.
  struct Handle {
    bool open = false;
    bool output = false;
    uint64_t pos = 0;
  };
  Handle handles[4];
  int64_t liveBlocks = 0;     // blocks taken and not freed
  int32_t failure = 0;        // the first read or seek that failed, as an errno value
  FaultPlan* plan = nullptr;  // the thread's plan (setFaultPlan) when the scope began
};

// Makes `session` the one this thread's kernel calls serve, until the scope
// ends (the one before is served again then).
class SessionScope {
 public:
  explicit SessionScope(Session* session);
  ~SessionScope();
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

 private:
  Session* previous_;
};

// For tests: the plan that the sessions begun on this thread from now on
// follow (null: none).
void setFaultPlan(FaultPlan* plan);

// For tests: sessions ended on this thread with blocks or handles still
// held, since the last call; clears the count.
int takeLeakedSessions();

}  // namespace rasplug

#endif  // RASFLT_PLUGINS_CORE_KERNEL_H
