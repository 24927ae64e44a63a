// SPDX-License-Identifier: MIT
// What the two PNG readers share (png_read_libpng.cpp on Linux,
// png_read_stb.cpp on Windows; CMake builds one): the check of a PNG's
// declared size against what its data can hold, and the rounding of 16-bit
// samples.
#ifndef RASFLT_TOOL_IMAGES_PNG_READ_H
#define RASFLT_TOOL_IMAGES_PNG_READ_H

#include <stdint.h>

#include <string>
#include <vector>

namespace rastool {

// False with words in *why when the PNG in `data` declares more rows of
// pixel bytes than its image data (the IDAT chunks) can possibly inflate
// to, or has no whole header: a tiny file that claims a huge image is
// refused before anything is allocated for it. The size itself is checked
// by sizeOk, before this.
bool pngDataCanHold(const std::vector<unsigned char>& data, std::string* why);

// A 16-bit sample as 8 bits, rounded to nearest exactly as the PNM reader
// scales a sample of maxval 65535.
inline uint8_t pngSampleFrom16(uint32_t v) {
  return static_cast<uint8_t>((v * 255u + 65535u / 2) / 65535u);
}

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_PNG_READ_H
