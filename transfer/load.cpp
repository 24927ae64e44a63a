#include "transfer/load.h"

namespace rasflt {

int32_t load(FltLoadRequest* request) {
  if (request == nullptr) return FLT_ERR_NULL;
  return FLT_ERR_FORMAT;  // not yet written
}

}  // namespace rasflt
