// The loader behind fltLoad.
#ifndef RASFLT_TRANSFER_LOAD_H
#define RASFLT_TRANSFER_LOAD_H

#include "rasflt/rasflt.h"

namespace rasflt {

// Opens request->fileName, sets the bitmap's palette, colorCount,
// orientation and colorOrder, and hands every row to request->rowCallback.
[[nodiscard]] int32_t load(FltLoadRequest* request);

}  // namespace rasflt

#endif  // RASFLT_TRANSFER_LOAD_H
