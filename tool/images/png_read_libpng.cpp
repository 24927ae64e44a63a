// SPDX-License-Identifier: MIT
// Reading a PNG with libpng's simplified interface (the Linux build): any
// PNG as 8-bit RGB, alpha dropped, 16-bit samples rounded as PNM's are.
#include "tool/images/png.h"

#include <png.h>
#include <string.h>

namespace rastool {
namespace {

// Frees what libpng holds for the image on every path.
struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

std::string pngWords(const png_image& image) { return std::string("PNG: ") + image.message; }

// Reads the pixels in `format` (8 bits a sample) into `buffer`.
bool finishRead(png_image* image, uint32_t format, void* buffer, std::string* why) {
  image->format = format;
  if (png_image_finish_read(image, nullptr, buffer, 0, nullptr) != 0) return true;
  *why = pngWords(*image);
  return false;
}

}  // namespace

bool readPng(const unsigned char* data, size_t size, Image* image, uint64_t maxPixels,
             std::string* why) {
  if (!pngDataCanHold(data, size, why)) return false;
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&png};
  if (png_image_begin_read_from_memory(&png, data, size) == 0) {
    *why = pngWords(png);
    return false;
  }
  // Samples of 16 bits are taken as sRGB, as they are stored, not as
  // linear light: no gamma is applied to them (set after the header is
  // read, which sets the flags).
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  if (!sizeOk(png.width, png.height, maxPixels, why)) return false;
  image->width = static_cast<int32_t>(png.width);
  image->height = static_cast<int32_t>(png.height);
  const size_t count = static_cast<size_t>(png.width) * png.height;
  image->pixels.assign(count, refhost::Rgb{0, 0, 0});
  static_assert(sizeof(refhost::Rgb) == 3, "refhost::Rgb is packed as PNG's RGB");
  // 16-bit samples come as 8 through libpng's png_set_scale_16, the value
  // times 255/65535 rounded to nearest: as the PNM reader rounds them.
  if ((png.format & PNG_FORMAT_FLAG_ALPHA) == 0) {
    return finishRead(&png, PNG_FORMAT_RGB, image->pixels.data(), why);
  }
  // Alpha is dropped, not composited: read RGBA and keep the colours.
  std::vector<unsigned char> rgba(count * 4);
  if (!finishRead(&png, PNG_FORMAT_RGBA, rgba.data(), why)) return false;
  for (size_t i = 0; i < count; ++i) {
    image->pixels[i] = refhost::Rgb{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
  }
  return true;
}

}  // namespace rastool
