// SPDX-License-Identifier: MIT
// Black and white from any image: Floyd-Steinberg error diffusion over the
// luminance.
#ifndef RASFLT_TOOL_COLOUR_DITHER_H
#define RASFLT_TOOL_COLOUR_DITHER_H

#include <stdint.h>

#include <functional>

#include "tool/images/image_io.h"

namespace rastool {

// Hands each row of `image`, top first, to row(y, indices) as `width`
// indices: 0 white, 1 black.
void ditherBilevel(const Image& image, const std::function<void(int32_t, const uint8_t*)>& row);

}  // namespace rastool

#endif  // RASFLT_TOOL_COLOUR_DITHER_H
