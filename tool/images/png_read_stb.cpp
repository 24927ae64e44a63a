// SPDX-License-Identifier: MIT
// Reading a PNG with stb_image (the Windows build, which has no libpng):
// any PNG as 8-bit RGB, alpha dropped, 16-bit samples rounded as PNM's are.
#include <string.h>

#include <limits>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "tool/images/png.h"

namespace rastool {
namespace {

std::string stbWords() { return std::string("PNG: ") + stbi_failure_reason(); }

}  // namespace

bool readPng(const unsigned char* data, size_t size, Image* image, uint64_t maxPixels,
             std::string* why) {
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) {
    *why = "PNG too large";
    return false;
  }
  if (!pngDataCanHold(data, size, why)) return false;
  const int length = static_cast<int>(size);
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
    *why = stbWords();
    return false;
  }
  if (!sizeOk(static_cast<uint32_t>(width), static_cast<uint32_t>(height), maxPixels, why)) {
    return false;
  }
  // stb_image cuts 16-bit samples to their high bytes: they are read whole
  // and rounded here instead.
  const bool sixteen = stbi_is_16_bit_from_memory(data, length) != 0;
  void* pixels =
      sixteen
          ? static_cast<void*>(
                stbi_load_16_from_memory(data, length, &width, &height, &channels, 3))
          : static_cast<void*>(stbi_load_from_memory(data, length, &width, &height, &channels, 3));
  if (pixels == nullptr) {
    *why = stbWords();
    return false;
  }
  image->width = width;
  image->height = height;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  static_assert(sizeof(refhost::Rgb) == 3, "refhost::Rgb is packed as RGB bytes");
  try {
    image->pixels.resize(count);
  } catch (...) {
    stbi_image_free(pixels);
    throw;
  }
  if (sixteen) {
    const stbi_us* wide = static_cast<const stbi_us*>(pixels);
    for (size_t i = 0; i < count; ++i) {
      image->pixels[i] =
          refhost::Rgb{pngSampleFrom16(wide[3 * i]), pngSampleFrom16(wide[3 * i + 1]),
                       pngSampleFrom16(wide[3 * i + 2])};
    }
  } else {
    memcpy(image->pixels.data(), pixels, count * 3);
  }
  stbi_image_free(pixels);
  return true;
}

}  // namespace rastool
