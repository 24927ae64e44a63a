// SPDX-License-Identifier: MIT
// Samples of more than 8 bits, or of another maxval than 255, brought to the
// 8-bit levels every reader of this tool works in.
#ifndef RASFLT_TOOL_IMAGES_SAMPLES_H
#define RASFLT_TOOL_IMAGES_SAMPLES_H

#include <stdint.h>

namespace rastool {

// The 8-bit level nearest to `value` on a scale of 0 to maxval (1 to
// 65535), halves rounded up: value x 255 / maxval rounded. netpbm's
// pnmdepth rounds the same way. value must not exceed maxval (the readers
// refuse such a sample first); the product stays below 2^24.
inline uint8_t scaleSample(uint32_t value, uint32_t maxval) {
  return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval);
}

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_SAMPLES_H
