// SPDX-License-Identifier: MIT
// The module's view of the host kernel services: the declarations, their
// contracts, flags and export numbers are public, in rasflt/hostkern.h.
#ifndef RASFLT_HOST_KERNEL_H
#define RASFLT_HOST_KERNEL_H

#include "rasflt/hostkern.h"

#endif  // RASFLT_HOST_KERNEL_H
