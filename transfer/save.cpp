#include "transfer/save.h"

namespace rasflt {

int32_t save(FltSaveRequest* request) {
  if (request == nullptr) return FLT_ERR_NULL;
  return FLT_ERR_BPP;  // not yet written
}

}  // namespace rasflt
