// SPDX-License-Identifier: MIT
// The loader behind fltLoad.
#ifndef RASFLT_TRANSFER_LOAD_H
#define RASFLT_TRANSFER_LOAD_H

#include "rasflt/rasflt.h"

namespace rasflt {

// The contract is that of fltLoad in rasflt/rasflt.h.
[[nodiscard]] int32_t load(FltLoadRequest* request);

}  // namespace rasflt

#endif  // RASFLT_TRANSFER_LOAD_H
