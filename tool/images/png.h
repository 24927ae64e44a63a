// SPDX-License-Identifier: MIT
// PNG: the check of a PNG's declared size against what its data can hold,
// the reader (libpng on Linux, png_read_libpng.cpp; stb_image on Windows,
// png_read_stb.cpp, for which Debian has no mingw libpng) and the one
// writer (png.cpp, its image data deflated by PngStream).
#ifndef RASFLT_TOOL_IMAGES_PNG_H
#define RASFLT_TOOL_IMAGES_PNG_H

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "tool/images/image.h"

namespace rastool {

// The first eight bytes of every PNG.
extern const unsigned char kPngSignature[8];

// Reads the PNG in data[0 .. size) as readImage (image_io.h) does, refusing
// an image of more than maxPixels pixels before any pixel is allocated.
bool readPng(const unsigned char* data, size_t size, Image* image, uint64_t maxPixels,
             std::string* why);

// False with words in *why when the PNG in data[0 .. size) declares more
// rows of pixel bytes than its image data (the IDAT chunks) can possibly
// inflate to, or has no whole header: a tiny file that claims a huge image
// is refused before anything is allocated for it. The size itself is
// checked by sizeOk, before this.
bool pngDataCanHold(const unsigned char* data, size_t size, std::string* why);

// The most bytes a PNG whose first `held` bytes are `head` may take, as its
// header declares the image: the image data twice over (deflate's stored
// blocks and small chunks make them longer than the rows they hold; an
// interlaced image twice that), and kPngOtherChunks for text, colour
// profiles and Exif. No read of a PNG stream goes further. The header's
// size is checked by sizeOk first (false with its words); `head` without a
// whole header gives `held`: nothing more is read of it.
bool pngStreamLimit(const unsigned char* head, size_t held, uint64_t maxPixels, uint64_t* limit,
                    std::string* why);
constexpr uint64_t kPngOtherChunks = uint64_t{16} << 20;

// A 16-bit sample as 8 bits, rounded to nearest exactly as the PNM reader
// scales a sample of maxval 65535.
inline uint8_t pngSampleFrom16(uint32_t v) {
  return static_cast<uint8_t>((v * 255u + 65535u / 2) / 65535u);
}

// The PNG writer for makeWriter; `level` the zlib level (0 to 9), or -1
// for the writer's choice.
std::unique_ptr<ImageWriter> makePngWriter(OutputFormat format, FILE* out, int level,
                                           bool padAlpha);

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_PNG_H
