// SPDX-License-Identifier: MIT
// Fewer colours than an image has, for 4- and 8-bit files: libimagequant
// (quantise_imagequant.cpp, with its own dithering) where the build has it,
// else a median cut with nearest-colour mapping (quantise_median.cpp); CMake
// compiles one of the two.
#ifndef RASFLT_TOOL_COLOUR_QUANTISE_H
#define RASFLT_TOOL_COLOUR_QUANTISE_H

#include <string>

#include "tool/colour/palette.h"
#include "tool/images/image_io.h"

namespace rastool {

// At most `colours` (2 to 256) colours into *out, for an image that has
// more. False with words in *why ("not enough memory to quantise",
// "libimagequant could not quantise the image").
bool quantise(const Image& image, int colours, IndexedImage* out, std::string* why);

// The quantiser in use, for --help and --version.
const char* quantiserName();

}  // namespace rastool

#endif  // RASFLT_TOOL_COLOUR_QUANTISE_H
