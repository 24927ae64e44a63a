// SPDX-License-Identifier: MIT
// Fewer colours than an image has, for 4- and 8-bit files: libimagequant
// (quantise_imagequant.cpp, with its own dithering) where the build has it
// and the process's memory is not limited, else a median cut with
// nearest-colour mapping (quantise_median.cpp, in every build).
#ifndef RASFLT_TOOL_COLOUR_QUANTISE_H
#define RASFLT_TOOL_COLOUR_QUANTISE_H

#include <string>

#include "tool/colour/palette.h"
#include "tool/images/image_io.h"

namespace rastool {

// At most `colours` (2 to 256) colours into *out, for an image that has
// more. False with words in *why: "not enough memory to quantise", or
// "libimagequant could not quantise the image (error N)" for a failure of
// libimagequant's other than memory.
bool quantise(const Image& image, int colours, IndexedImage* out, std::string* why);

// The median cut alone, as quantise; it fails only for want of memory.
bool medianCut(const Image& image, int colours, IndexedImage* out, std::string* why);

// The quantiser quantise uses in this process, for --help, --version and -v.
const char* quantiserName();

}  // namespace rastool

#endif  // RASFLT_TOOL_COLOUR_QUANTISE_H
