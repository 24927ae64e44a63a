// SPDX-License-Identifier: MIT
#include "tool/platform/park.h"

namespace rastool {

// A console signal ends a Windows process from a thread of its own while
// the others run on; they are not held.
void enrolThread() {}
void leaveThread() {}
void parkOtherThreads(int) {}
ParkingHeldOff::ParkingHeldOff() {}
ParkingHeldOff::~ParkingHeldOff() {}

}  // namespace rastool
