// SPDX-License-Identifier: MIT
// rastool's work on several threads: every call made once, the threads
// taken from the CPUs given back, and a failure thrown again on the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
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
}

}  // namespace
