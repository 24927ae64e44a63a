// SPDX-License-Identifier: MIT
// A progress line for work that takes a while.
//
// It is drawn by a thread of its own, waking every 50 ms while a line can
// be shown, not inline by advance() at a rate the clock limits: a step that
// takes long without advancing (a batch's one large file, an encode's
// quantising) would then show no line at all, where this shows the count
// after a second.
#ifndef RASFLT_TOOL_COMMANDS_PROGRESS_H
#define RASFLT_TOOL_COMMANDS_PROGRESS_H

#include <stdint.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace rastool {

// A line on standard error such as "rastool: decode: 3 of 10 files", shown
// only once the work has taken over a second, only when standard error is a
// terminal and not `quiet`, and cleared when the object goes. advance() may
// be called from any thread. Without a thread for it, there is no line.
// `unit` is plural ("files"); a total of one drops its last "s".
class Progress {
 public:
  Progress(bool quiet, const std::string& label, uint64_t total, const char* unit);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();
  void advance(uint64_t n = 1) { done_.fetch_add(n); }

 private:
  void watch();
  std::string label_;
  uint64_t total_;
  const char* unit_;
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> thread_;  // none, or the one that draws the line
};

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_PROGRESS_H
