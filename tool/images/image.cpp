// SPDX-License-Identifier: MIT
// The size an image may have.
#include "tool/images/image.h"

#include "refhost/bitmap.h"
#include "tool/platform/failure.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

// Bytes an encode holds for each pixel at most: the RGB image, the indices,
// the bitmap at 32 bits, and a byte-encoded file's copy and stream.
constexpr uint64_t kEncodeBytesPerPixel = 3 + 1 + 4 + 12;

std::string sizeWords(uint32_t width, uint32_t height) {
  return "image is " + std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

bool sizeOk(uint32_t width, uint32_t height, uint64_t maxPixels, std::string* why) {
  if (width == 0 || height == 0) return failWith(why, "image has no pixels");
  if (width > static_cast<uint32_t>(refhost::kMaxDimension) ||
      height > static_cast<uint32_t>(refhost::kMaxDimension)) {
    *why = sizeWords(width, height) + ", larger than a Sun raster file holds (65535 x 65535)";
    return false;
  }
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  if (pixels > maxPixels) {
    *why = sizeWords(width, height) + ", more pixels than this tool converts (" +
           (maxPixels == kDefaultMaxPixels ? "2^" + std::to_string(kDefaultMaxPixelsPower)
                                           : "--max-pixels " + std::to_string(maxPixels)) +
           ")";
    return false;
  }
  const uint64_t memory = physicalMemory();
  const uint64_t need = pixels * kEncodeBytesPerPixel;
  if (memory != 0 && need > memory) {
    *why = sizeWords(width, height) + ", needing about " + std::to_string(need >> 20) +
           " MiB to encode, more than this machine's memory (" + std::to_string(memory >> 20) +
           " MiB)";
    return false;
  }
  return true;
}

}  // namespace rastool
