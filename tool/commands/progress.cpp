// SPDX-License-Identifier: MIT
// The progress line and the thread that draws it.
#include "tool/commands/progress.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <new>

#include "tool/cli/report.h"
#include "tool/platform/system.h"
#include "tool/platform/threads.h"

namespace rastool {

Progress::Progress(bool quiet, const std::string& label, uint64_t total, const char* unit)
    : label_(label), total_(total), unit_(unit) {
  if (quiet || total == 0 || !isTerminal(stderr)) return;
  // The line is a convenience: without memory or a thread for it, none.
  try {
    startThreads(
        1, [this]() { watch(); }, &thread_);
  } catch (const std::bad_alloc&) {
  }
}

Progress::~Progress() {
  stop_.store(true);
  for (std::thread& t : thread_) t.join();
}

void Progress::watch() {
  const auto start = std::chrono::steady_clock::now();
  bool shown = false;
  uint64_t last = UINT64_MAX;
  while (!stop_.load()) {
    pause(50);
    if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
    const uint64_t done = done_.load();
    if (done == last) continue;
    last = done;
    const size_t length = strlen(unit_);
    const int shownLength = static_cast<int>(total_ == 1 && length > 0 ? length - 1 : length);
    // Cut to what a line can show; formatted without taking memory.
    char text[512];
    snprintf(text, sizeof text, "rastool: %s: %llu of %llu %.*s", label_.c_str(),
             static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
             shownLength, unit_);
    drawProgressLine(text);
    shown = true;
  }
  if (shown) clearProgressLine();
}

}  // namespace rastool
