// SPDX-License-Identifier: MIT
// Work on several threads, by the CPUs the process may use. The same
// std::thread code on POSIX and Windows.
#ifndef RASFLT_TOOL_PLATFORM_THREADS_H
#define RASFLT_TOOL_PLATFORM_THREADS_H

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

// As runParallel, on the calling thread and up to `wanted` more taken from
// the CPUs that no other thread of ours holds (none in a batch that holds
// them all): for work inside one conversion.
void runOnSpareThreads(int wanted, size_t count, const std::function<void(size_t)>& work);

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_THREADS_H
