// Work on several threads, and a progress line for work that takes a while.
// The same std::thread code on POSIX and Windows.
#ifndef RASFLT_TOOL_PLATFORM_BATCH_H
#define RASFLT_TOOL_PLATFORM_BATCH_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rastool {

// The threads of the process, counted against the CPUs it may use, so that
// work nested in a batch (a PNG's deflate threads) takes only CPUs that no
// other thread of ours holds. The main thread holds one from the start.
//
// Takes up to `wanted` more threads from the CPUs left, and returns how
// many it took (0 when every CPU is busy).
int takeSpareThreads(int wanted);
// Gives back `n` threads taken.
void returnThreads(int n);

// Starts up to `count` threads each running `body`, into *threads. A thread
// that the system cannot start is not an error: there are fewer. Returns the
// number started.
int startThreads(int count, const std::function<void()>& body, std::vector<std::thread>* threads);

// Calls work(i) for every i below `count`, on up to `jobs` threads at once
// (the calling thread among them; 0 for one a CPU the process may run on),
// and returns when every call has returned. Where threads cannot be had,
// fewer do the work, down to the calling thread alone. When a call throws, no further call
// starts, and the first exception is thrown again here, on the calling
// thread, once the others are done.
void runParallel(int jobs, size_t count, const std::function<void(size_t)>& work);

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

#endif  // RASFLT_TOOL_PLATFORM_BATCH_H
