// SPDX-License-Identifier: MIT
// The saver behind fltSave.
#ifndef RASFLT_TRANSFER_SAVE_H
#define RASFLT_TRANSFER_SAVE_H

#include "rasflt/rasflt.h"

namespace rasflt {

// The contract is that of fltSave in rasflt/rasflt.h.
[[nodiscard]] int32_t save(FltSaveRequest* request);

}  // namespace rasflt

#endif  // RASFLT_TRANSFER_SAVE_H
