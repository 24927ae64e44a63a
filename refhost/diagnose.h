// SPDX-License-Identifier: MIT
// The words for each status a probe, a load or a save ends with, for a
// host that tells its user what went wrong.
#ifndef RASFLT_REFHOST_DIAGNOSE_H
#define RASFLT_REFHOST_DIAGNOSE_H

#include <stdint.h>

#include <string>

#include "rasflt/rasflt.h"

namespace refhost {

// Words for a failed probe or load: "not a Sun raster file", "unsupported
// depth 16", "cannot be read", ... (`depth` follows the words that name
// it). A status of neither the module nor this host gets words that give
// its number.
std::string statusWords(int32_t status, int32_t depth);

// Words for a failed save at `bitsPerPixel` ("cannot create the file", ...).
std::string describeSaveFailure(int32_t status, int32_t bitsPerPixel);

}  // namespace refhost

#endif  // RASFLT_REFHOST_DIAGNOSE_H
