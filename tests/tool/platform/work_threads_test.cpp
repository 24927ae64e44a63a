// SPDX-License-Identifier: MIT
// rastool's work on several threads: every call made once, the threads
// taken from the CPUs given back, and a failure thrown again on the caller.
#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <pthread.h>
#endif

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tool/platform/threads.h"

namespace {

using Runner = void (*)(size_t, const std::function<void(size_t)>&);

void onEveryCpu(size_t count, const std::function<void(size_t)>& work) {
  rastool::runParallel(0, count, work);
}
void onSpareThreads(size_t count, const std::function<void(size_t)>& work) {
  rastool::runOnSpareThreads(3, count, work);
}

// The CPUs no thread of ours holds, left as found.
int spareNow() {
  const int spare = rastool::takeSpareThreads(1 << 20);
  rastool::returnThreads(spare);
  return spare;
}

// While it lives, no thread can start where it could be arranged (glibc: a
// default stack larger than any address space).
class NoThreadStarts {
 public:
  NoThreadStarts() {
#if defined(__GLIBC__)
    if (pthread_getattr_default_np(&old_) != 0) return;
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    set_ = pthread_attr_setstacksize(&huge, size_t{1} << 62) == 0 &&
           pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
#endif
  }
  ~NoThreadStarts() {
#if defined(__GLIBC__)
    if (set_) pthread_setattr_default_np(&old_);
    pthread_attr_destroy(&old_);
#endif
  }
  // Whether it holds: set, and a thread that tries does not start.
  bool holds() const {
    if (!set_) return false;
    try {
      std::thread([] {}).join();
      return false;
    } catch (const std::system_error&) {
      return true;
    }
  }

 private:
  bool set_ = false;
#if defined(__GLIBC__)
  pthread_attr_t old_;
#endif
};

TEST(WorkThreads, EachCallOnceAndEveryThreadGivenBack) {
  for (const Runner run : {onEveryCpu, onSpareThreads}) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{64}, size_t{1000}}) {
      const int spare = spareNow();
      std::vector<std::atomic<int>> calls(count);
      run(count, [&](size_t i) { calls[i].fetch_add(1); });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << "call " << i;
      EXPECT_EQ(spareNow(), spare) << count << " calls";
    }
  }
}

// Threads that cannot start do the work on fewer, down to the caller, and
// are given back all the same.
TEST(WorkThreads, ThreadsThatCannotStartAreGivenBack) {
  const NoThreadStarts none;
  if (!none.holds()) GTEST_SKIP() << "threads cannot be kept from starting here";
  for (const Runner run : {onEveryCpu, onSpareThreads}) {
    const int spare = spareNow();
    std::vector<std::atomic<int>> calls(64);
    run(calls.size(), [&](size_t i) { calls[i].fetch_add(1); });
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << "call " << i;
    EXPECT_EQ(spareNow(), spare);
  }
}

TEST(WorkThreads, AFailureIsThrownAgainOnTheCaller) {
  for (const Runner run : {onEveryCpu, onSpareThreads}) {
    const int spare = spareNow();
    bool thrown = false;
    try {
      run(200, [&](size_t i) {
        if (i == 7) throw std::runtime_error("seven");
      });
    } catch (const std::runtime_error& e) {
      thrown = std::string(e.what()) == "seven";
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(spareNow(), spare);
  }
  // On the calling thread alone no call follows the one that threw.
  size_t made = 0;
  try {
    rastool::runParallel(1, 200, [&](size_t i) {
      ++made;
      if (i == 7) throw std::runtime_error("seven");
    });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(made, 8u);
}

}  // namespace
