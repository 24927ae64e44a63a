// SPDX-License-Identifier: MIT
// The thread budget by the CPUs allowed, and work on several threads.
#include "tool/platform/threads.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>

#include "tool/platform/system.h"

namespace rastool {
namespace {

// Threads of the process now running, the main thread included.
std::atomic<int> threadsRunning{1};

// Counts `n` threads as running whether CPUs are left or not (-j N).
void takeThreads(int n) { threadsRunning.fetch_add(n); }

}  // namespace

int takeSpareThreads(int wanted) {
  const int cpus = cpusAllowed();
  int running = threadsRunning.load();
  for (;;) {
    const int spare = cpus - running;
    const int take = spare <= 0 ? 0 : spare < wanted ? spare : wanted;
    if (take == 0) return 0;
    if (threadsRunning.compare_exchange_weak(running, running + take)) return take;
  }
}

void returnThreads(int n) { threadsRunning.fetch_sub(n); }

int startThreads(int count, const std::function<void()>& body, std::vector<std::thread>* threads) {
  int started = 0;
  for (; started < count; ++started) {
    try {
      threads->emplace_back(body);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started do the work
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  return started;
}

namespace {

// Calls work(i) for every i below `count` on the calling thread and up to
// `extra` more, which the caller has counted as running: given back here.
void runCounted(int extra, size_t count, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto worker = [&]() {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        next.store(count);  // no further call starts
      }
    }
  };
  std::vector<std::thread> threads;
  if (extra > 0) {
    const int started = startThreads(extra, worker, &threads);
    returnThreads(extra - started);
  }
  worker();  // the calling thread works too
  for (std::thread& t : threads) t.join();
  returnThreads(static_cast<int>(threads.size()));
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void runParallel(int jobs, size_t count, const std::function<void(size_t)>& work) {
  if (jobs < 1) jobs = cpusAllowed();
  if (static_cast<size_t>(jobs) > count) jobs = static_cast<int>(count);
  const int extra = jobs > 1 ? jobs - 1 : 0;
  takeThreads(extra);
  runCounted(extra, count, work);
}

void runOnSpareThreads(int wanted, size_t count, const std::function<void(size_t)>& work) {
  if (count < 2) wanted = 0;
  if (wanted > 0 && static_cast<size_t>(wanted) > count - 1) wanted = static_cast<int>(count - 1);
  runCounted(wanted > 0 ? takeSpareThreads(wanted) : 0, count, work);
}

}  // namespace rastool
