// Work on several threads, and a progress line for work that takes a while.
#ifndef RASFLT_TOOL_PLATFORM_BATCH_H
#define RASFLT_TOOL_PLATFORM_BATCH_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <string>

namespace rastool {

// The threads a batch uses by default: one a core.
int defaultJobs();

// Calls work(i) for every i below `count`, on up to `jobs` threads at once;
// returns when every call has returned.
void runParallel(int jobs, size_t count, const std::function<void(size_t)>& work);

// A line on standard error such as "rastool: decode: 3 of 10 files", shown
// only once the work has taken over a second, only when standard error is a
// terminal and not `quiet`, and cleared when the object goes. advance() may
// be called from any thread.
class Progress {
 public:
  Progress(bool quiet, const std::string& label, uint64_t total, const char* unit);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();
  void advance(uint64_t n = 1) { done_.fetch_add(n); }
  void set(uint64_t done) { done_.store(done); }

 private:
  void watch();
  std::string label_;
  uint64_t total_;
  const char* unit_;
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> stop_{false};
  void* thread_ = nullptr;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_BATCH_H
