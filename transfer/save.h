// The saver behind fltSave.
#ifndef RASFLT_TRANSFER_SAVE_H
#define RASFLT_TRANSFER_SAVE_H

#include "rasflt/rasflt.h"

namespace rasflt {

// Writes request->bitmap to request->fileName as a type-1 or type-2 file.
[[nodiscard]] int32_t save(FltSaveRequest* request);

}  // namespace rasflt

#endif  // RASFLT_TRANSFER_SAVE_H
