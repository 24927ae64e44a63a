// SPDX-License-Identifier: MIT
// Threads held still while the process ends by a signal.
//
// The module creates its output by name (hostOpen), so a conversion thread
// can make a file at any moment: one that does so after the temporary files
// were removed would leave a new, empty file behind. Each thread that
// converts enrols for the time it works; the thread that ends the process
// parks every other enrolled thread first, then removes the temporary
// files. A thread parked inside a system call finishes that call first, so
// whatever it made is there to be removed.
#ifndef RASFLT_TOOL_PLATFORM_PARK_H
#define RASFLT_TOOL_PLATFORM_PARK_H

namespace rastool {

// The calling thread may be parked from now on, until it leaves. Nothing
// happens where threads cannot be parked (Windows, where a console signal
// ends the process from a thread of its own).
void enrolThread();
void leaveThread();

// While a thread is enrolled.
class EnrolledThread {
 public:
  EnrolledThread() { enrolThread(); }
  ~EnrolledThread() { leaveThread(); }
  EnrolledThread(const EnrolledThread&) = delete;
  EnrolledThread& operator=(const EnrolledThread&) = delete;
};

// While it lives, the calling thread is not parked: a park waits until it
// ends. For a thread that holds a lock the ending thread takes.
class ParkingHeldOff {
 public:
  ParkingHeldOff();
  ~ParkingHeldOff();
  ParkingHeldOff(const ParkingHeldOff&) = delete;
  ParkingHeldOff& operator=(const ParkingHeldOff&) = delete;

 private:
  unsigned char saved_[256];  // the signal mask before, where there is one
};

// Parks every enrolled thread but the caller, for good, and returns when
// all of them are parked or after about `milliseconds`. No thread enrols
// or leaves afterwards (they wait): call it only on the way out.
void parkOtherThreads(int milliseconds);

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_PARK_H
