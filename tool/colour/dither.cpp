// SPDX-License-Identifier: MIT
// Black and white by Floyd-Steinberg error diffusion over the luminance.
#include "tool/colour/dither.h"

#include <algorithm>
#include <vector>

#include "refhost/colour.h"

namespace rastool {

void ditherBilevel(const Image& image, const std::function<void(int32_t, const uint8_t*)>& row) {
  const size_t w = static_cast<size_t>(image.width);
  std::vector<uint8_t> indices(w);
  // Errors in sixteenths, for this row and the next.
  std::vector<int32_t> current(w + 2, 0), next(w + 2, 0);
  for (int32_t y = 0; y < image.height; ++y) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t x = 0; x < w; ++x) {
      const refhost::Rgb c = image.pixels[static_cast<size_t>(y) * w + x];
      const int32_t grey = refhost::luminance(c);
      // Both error rows are shifted by one: slot x + 1 belongs to pixel x, and the end slots take
      // what falls off the edges.
      const int32_t want = grey + current[x + 1] / 16;
      const int32_t got = want < 128 ? 0 : 255;
      indices[x] = got == 0 ? 1 : 0;
      // Grey 100 gives black and error 100; the right neighbour gets 700 / 16 = 43, so another 100
      // there becomes 143, white.
      const int32_t error = want - got;
      current[x + 2] += error * 7;
      next[x] += error * 3;
      next[x + 1] += error * 5;
      next[x + 2] += error * 1;
    }
    row(y, indices.data());
    current.swap(next);
  }
}

}  // namespace rastool
