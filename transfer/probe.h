// SPDX-License-Identifier: MIT
// The format probe behind fltInfo.
#ifndef RASFLT_TRANSFER_PROBE_H
#define RASFLT_TRANSFER_PROBE_H

#include "rasflt/rasflt.h"

namespace rasflt {

// The contract is that of fltInfo in rasflt/rasflt.h.
[[nodiscard]] int32_t probe(FltProbeRequest* request);

}  // namespace rasflt

#endif  // RASFLT_TRANSFER_PROBE_H
