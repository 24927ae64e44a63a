// Reducing an image's colours for 1-, 4- and 8-bit raster files.
#ifndef RASFLT_TOOL_COLOUR_QUANTISE_H
#define RASFLT_TOOL_COLOUR_QUANTISE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tool/images/image_io.h"

namespace rastool {

// An image as palette indices, one byte a pixel.
struct IndexedImage {
  std::vector<refhost::Rgb> palette;
  std::vector<uint8_t> indices;  // width x height
};

// Colours numbered in order of first appearance, at most 256, in an
// open-addressing table of twice 256 slots. A colour like the one asked for
// before it (most pixels of a chart or a page) takes no look-up.
class ColourNumbers {
 public:
  ColourNumbers();
  // The number of colour `key` (refhost::colourKey), numbered now when it is
  // new and fewer than `limit` (at most 256) colours are held; -1 when it is
  // new and `limit` are.
  int32_t numberOf(uint32_t key, size_t limit) {
    if (key == lastKey_) return lastNumber_;
    uint32_t slot = (key * 2654435761u) >> 23;  // the top 9 bits
    while (keys_[slot] != key && keys_[slot] != kEmpty) slot = (slot + 1) & (kSlots - 1);
    if (keys_[slot] == kEmpty) {
      if (colours_.size() >= limit) return -1;
      keys_[slot] = key;
      numbers_[slot] = static_cast<uint8_t>(colours_.size());
      colours_.push_back(refhost::Rgb{static_cast<uint8_t>(key >> 16),
                                      static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)});
    }
    lastKey_ = key;
    lastNumber_ = numbers_[slot];
    return lastNumber_;
  }
  // The colours numbered so far, in their order.
  const std::vector<refhost::Rgb>& colours() const { return colours_; }

 private:
  static constexpr uint32_t kSlots = 512;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  uint32_t keys_[kSlots];
  uint8_t numbers_[kSlots];
  uint32_t lastKey_ = kEmpty;
  int32_t lastNumber_ = 0;
  std::vector<refhost::Rgb> colours_;
};

// What reduceForDepth makes of an image whose distinct colours are
// `colours` (in order of first appearance, at most 256): for *depth 0 the
// depth it chooses, and the palette of the file with the new index of each
// of those colours in *to. False when the colours do not go into the file
// as they are (dithering or quantising would be needed).
bool planOwnColours(const std::vector<refhost::Rgb>& colours, int32_t* depth,
                    std::vector<refhost::Rgb>* palette, uint8_t to[256]);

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

#endif  // RASFLT_TOOL_COLOUR_QUANTISE_H
