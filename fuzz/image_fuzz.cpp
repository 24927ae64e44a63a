// SPDX-License-Identifier: MIT
// rastool's image readers (PNG, PNM P1 to P6, PAM) on arbitrary input.
// Aborts when an invariant breaks: a read that succeeds gives an image of
// its width x height pixels, sides of 0 to 65535; one that fails says why.
// The sanitizers catch every read outside the input and every overflow.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzz/invariant.h"
#include "tool/images/image_io.h"

namespace {

using fuzzing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::vector<unsigned char> input(data, data + size);
  rastool::Image image;
  std::string why;
  if (rastool::readImage(input, &image, &why)) {
    check(image.width >= 0 && image.width <= 65535 && image.height >= 0 && image.height <= 65535);
    check(image.pixels.size() ==
          static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  } else {
    check(!why.empty());
  }
  return 0;
}
