// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "tool/platform/park.h"

namespace rastool {
namespace {

// The enrolled threads, in fixed slots (no allocation on the way out), and
// a lock that the parking thread keeps once it has it.
constexpr int kSlots = 256;
std::atomic_flag lock = ATOMIC_FLAG_INIT;
bool held[kSlots];
pthread_t thread[kSlots];
std::atomic<int> parked{0};

// The signal that parks a thread: rastool uses it for nothing else.
constexpr int kParkSignal = SIGUSR2;

class Lock {
 public:
  Lock() {
    while (lock.test_and_set(std::memory_order_acquire)) sched_yield();
  }
  ~Lock() { lock.clear(std::memory_order_release); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

extern "C" void parkHere(int) {
  parked.fetch_add(1);
  for (;;) pause();  // until the process ends
}

void installParkHandler() {
  struct sigaction action = {};
  action.sa_handler = parkHere;
  sigemptyset(&action.sa_mask);
  (void)sigaction(kParkSignal, &action, nullptr);  // cannot fail for a valid signal
}

}  // namespace

void enrolThread() {
  Lock taken;
  static const bool installed = (installParkHandler(), true);
  (void)installed;
  for (int i = 0; i < kSlots; ++i) {
    if (!held[i]) {
      held[i] = true;
      thread[i] = pthread_self();
      return;
    }
  }
  // All slots taken: this thread is not parked, as before there was parking.
}

void leaveThread() {
  Lock taken;
  const pthread_t self = pthread_self();
  for (int i = 0; i < kSlots; ++i) {
    if (held[i] && pthread_equal(thread[i], self)) {
      held[i] = false;
      return;
    }
  }
}

ParkingHeldOff::ParkingHeldOff() {
  static_assert(sizeof saved_ >= sizeof(sigset_t), "room for a signal mask");
  sigset_t park;
  sigemptyset(&park);
  sigaddset(&park, kParkSignal);
  (void)pthread_sigmask(SIG_BLOCK, &park, reinterpret_cast<sigset_t*>(saved_));  // cannot fail
}

ParkingHeldOff::~ParkingHeldOff() {
  (void)pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}

void parkOtherThreads(int milliseconds) {
  while (lock.test_and_set(std::memory_order_acquire)) sched_yield();  // kept for good
  const pthread_t self = pthread_self();
  int sent = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (held[i] && !pthread_equal(thread[i], self) && pthread_kill(thread[i], kParkSignal) == 0)
      ++sent;
  }
  for (int waited = 0; parked.load() < sent && waited < milliseconds; ++waited) usleep(1000);
}

}  // namespace rastool
