/*
 * Spreads numbered pieces of work over threads and, separately, keeps a progress line on stderr.
 * The workers of runParallel draw indices from one atomic counter and are joined before it
 * returns. Progress has a thread of its own that polls a count until the destructor sets a stop
 * flag and joins it.
 */
#include "tool/platform/batch.h"

#include <stdio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>

#include <thread>
#endif

namespace rastool {
namespace {

// A thread running one function; the platform's own threads on Windows,
// where this toolchain's C++ library has none.
class Thread {
 public:
  explicit Thread(std::function<void()> body) : body_(std::move(body)) {
#if defined(_WIN32)
    handle_ = CreateThread(nullptr, 0, &Thread::enter, this, 0, nullptr);
    if (handle_ == nullptr) body_();  // no thread to be had: run it here
#else
    thread_ = std::thread(body_);
#endif
  }
  // On Windows the running thread holds this object's address, so the object must not move;
  // runParallel's vector therefore stores pointers.
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Waits for the function to return, so a function that loops must be told to stop first.
  ~Thread() {
#if defined(_WIN32)
    if (handle_ != nullptr) {
      WaitForSingleObject(handle_, INFINITE);
      CloseHandle(handle_);
    }
#else
    thread_.join();
#endif
  }

 private:
#if defined(_WIN32)
  static DWORD WINAPI enter(void* self) {
    static_cast<Thread*>(self)->body_();
    return 0;
  }
  HANDLE handle_ = nullptr;
#else
  std::thread thread_;
#endif
  std::function<void()> body_;
};

void pause(int milliseconds) {
#if defined(_WIN32)
  Sleep(static_cast<DWORD>(milliseconds));
#else
  usleep(static_cast<useconds_t>(milliseconds) * 1000);
#endif
}

bool stderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

}  // namespace

int defaultJobs() {
#if defined(_WIN32)
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const int cores = static_cast<int>(system.dwNumberOfProcessors);
#else
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
#endif
  // hardware_concurrency gives 0 when the number is unknown.
  return cores > 0 ? cores : 1;
}

void runParallel(int jobs, size_t count, const std::function<void(size_t)>& work) {
  if (jobs < 1) jobs = defaultJobs();
  // 8 jobs for 3 pieces become 3. A count of 0 gives 0 jobs, and the worker then runs on this
  // thread and ends at once.
  if (static_cast<size_t>(jobs) > count) jobs = static_cast<int>(count);
  std::atomic<size_t> next{0};
  auto worker = [&]() {
    // fetch_add hands out each index once, but calls on different threads overlap and finish in
    // any order, so work must bear concurrent calls.
    for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  if (jobs <= 1) {
    worker();
    return;
  }
  std::vector<std::unique_ptr<Thread>> threads;
  for (int t = 0; t < jobs; ++t) threads.emplace_back(new Thread(worker));
  // The workers use next and work by reference, so they must end before this function returns.
  threads.clear();  // joins each
}

Progress::Progress(bool quiet, const std::string& label, uint64_t total, const char* unit)
    : label_(label), total_(total), unit_(unit) {
  if (quiet || total == 0 || !stderrIsTerminal()) return;
  thread_ = new Thread([this]() { watch(); });
}

Progress::~Progress() {
  // The flag has to be set before the delete, which joins: watch() would otherwise never leave its
  // loop.
  stop_.store(true);
  delete static_cast<Thread*>(thread_);
}

void Progress::watch() {
  const auto start = std::chrono::steady_clock::now();
  bool shown = false;
  // A start value no real count reaches, so that even a count of 0 is printed once.
  uint64_t last = UINT64_MAX;
  while (!stop_.load()) {
    pause(50);
    // Work that ends within a second leaves the terminal untouched.
    if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
    const uint64_t done = done_.load();
    if (done == last) continue;
    last = done;
    fprintf(stderr, "\rrastool: %s: %llu of %llu %s\033[K", label_.c_str(),
            static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), unit_);
    fflush(stderr);
    shown = true;
  }
  if (shown) {
    fputs("\r\033[K", stderr);
    fflush(stderr);
  }
}

}  // namespace rastool
