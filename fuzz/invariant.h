// SPDX-License-Identifier: MIT
// Fuzz targets stop at the first broken invariant: abort() makes libFuzzer
// keep the input that broke it, and the corpus replay fail.
#ifndef RASFLT_FUZZ_INVARIANT_H
#define RASFLT_FUZZ_INVARIANT_H

#include <stdlib.h>

namespace fuzzing {

inline void check(bool ok) {
  if (!ok) abort();
}

}  // namespace fuzzing

#endif  // RASFLT_FUZZ_INVARIANT_H
