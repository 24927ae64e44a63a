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

// Makes `image` ready for a raster file of *depth bits per pixel. A *depth
// of 0 is replaced by the depth every common reader opens: 1 bit for an
// image that is only black and white, 8 bits for any other image of at most
// 256 colours, 24 bits otherwise (4-bit files only when asked for: several
// common readers refuse them). At 8 bits or fewer *out gets the palette and
// indices: the image's own colours where they fit; black and white as a
// 1-bit file without a colour map has them (white, then black); else
// dithered to black and white for 1 bit, quantised for 4 and 8; and a
// two-colour 1-bit image its lighter colour first, as index 0 is white in a
// file without a map. False with words in *why when quantising fails.
bool reduceForDepth(const Image& image, int32_t* depth, IndexedImage* out, std::string* why);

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
