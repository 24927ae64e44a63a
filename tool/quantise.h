// Reducing an image's colours for 1-, 4- and 8-bit raster files.
#ifndef RASFLT_TOOL_QUANTISE_H
#define RASFLT_TOOL_QUANTISE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tool/image_io.h"

namespace rastool {

// An image as palette indices, one byte a pixel.
struct IndexedImage {
  std::vector<refhost::Rgb> palette;
  std::vector<uint8_t> indices;  // width x height
};

// The image's distinct colours, in order of first appearance, when there are
// at most `limit`; false when there are more.
bool exactPalette(const Image& image, size_t limit, IndexedImage* out);

// True when every colour of `image` is pure black or pure white.
bool isBlackAndWhite(const IndexedImage& image);

// Puts a black-and-white image in the layout of a 1-bit file without a
// colour map: palette white then black, so index 1 is black.
void makeBilevel(IndexedImage* image);

// The depth encode writes without --depth, the one every common reader
// opens: 1 bit for black and white only, 8 bits for any other image of at
// most 256 colours (`fewColours`), 24 bits otherwise. 4-bit files are
// written only when asked for: several common readers refuse them.
int32_t defaultDepth(bool fewColours, bool blackAndWhite);

// Black and white with Floyd-Steinberg error diffusion over the luminance:
// palette entry 0 white, 1 black.
void ditherBilevel(const Image& image, IndexedImage* out);

// At most `colours` (2 to 256) colours. With libimagequant where the build
// has it (its own dithering), else a median cut with nearest-colour mapping.
// False with words in *why.
bool quantise(const Image& image, int colours, IndexedImage* out, std::string* why);

// The quantiser in use, for --help and --version.
const char* quantiserName();

}  // namespace rastool

#endif  // RASFLT_TOOL_QUANTISE_H
