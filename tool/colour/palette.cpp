// SPDX-License-Identifier: MIT
// An image's own colours, in order of first appearance.
#include "tool/colour/palette.h"

namespace rastool {

ColourNumbers::ColourNumbers() {
  // numberOf probes until it meets an empty slot, so each must start as one.
  for (uint32_t& k : keys_) k = kEmpty;
}

bool ownColours(const Image& image, std::vector<refhost::Rgb>* own) {
  ColourNumbers numbers;
  for (const refhost::Rgb& c : image.pixels) {
    // A 257th distinct colour gives -1 and ends the scan.
    if (numbers.numberOf(refhost::colourKey(c), 256) < 0) {
      *own = numbers.colours();
      return false;
    }
  }
  *own = numbers.colours();
  return true;
}

}  // namespace rastool
