// SPDX-License-Identifier: MIT
/* The stand-in kernel's record of failed transfers. The module does not
 * examine the reads that refill its read buffer (nor the seeks that only
 * position), by design; a host that would rather fail a load during which
 * one failed asks the kernel afterwards. Not one of the host kernel
 * services: the module never calls it. */
#ifndef RASFLT_KERNEL_FAILURE_RECORD_H
#define RASFLT_KERNEL_FAILURE_RECORD_H

#include <stdint.h>

#include "rasflt/hostkern.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The system's error number of the first hostRead or hostSeek that failed
 * on the calling thread since the last call, or 0 when none did; clears
 * the record. */
HOSTKERN_EXPORT int32_t hostkernTakeFailure(void);

#ifdef __cplusplus
}
#endif

#endif /* RASFLT_KERNEL_FAILURE_RECORD_H */
