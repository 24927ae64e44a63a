// SPDX-License-Identifier: MIT
// The raster row layouts as the reference host reads and writes pixels in
// them, and the colours a loaded row stands for.
//
//   1 bit    packed, most significant bit first; a set bit is palette index 1
//   4 bits   two pixels a byte, high nibble first
//   8 bits   one palette index a byte
//   24 bits  blue, green, red (red, green, blue when colorOrder is RGB)
//   32 bits  a pad byte, then blue, green, red (or red, green, blue)
//
// Some writers put the pad byte of a 32-bit pixel last (blue, green, red,
// pad). The module hands such rows on as the file holds them; the host
// reads them that way when the layout says padLast (PadScan tells it from
// the pixels).
//
// Row sizes are raster/rows.h's.
#ifndef RASFLT_REFHOST_PIXELS_H
#define RASFLT_REFHOST_PIXELS_H

#include <stdint.h>

#include "rasflt/rasflt.h"
#include "raster/rows.h"
#include "refhost/bitmap.h"
#include "refhost/colour.h"

namespace refhost {

// Reads palette index x of a row at 1, 4 or 8 bits per pixel.
inline uint32_t indexAt(const unsigned char* row, int32_t bitsPerPixel, int32_t x) {
  return rasflt::pixelIndexAt(row, bitsPerPixel, x);
}

// Writes palette index `value` (below 2 to the power bitsPerPixel) at pixel x
// of a row at 1, 4 or 8 bits per pixel.
inline void setIndexAt(unsigned char* row, int32_t bitsPerPixel, int32_t x, uint32_t value) {
  switch (bitsPerPixel) {
    case 1: {
      const unsigned mask = 0x80u >> (x & 7);
      row[x >> 3] =
          static_cast<unsigned char>(value ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
      break;
    }
    case 4:
      row[x >> 1] = static_cast<unsigned char>((x & 1) ? ((row[x >> 1] & 0xF0u) | (value & 0x0Fu))
                                                       : ((row[x >> 1] & 0x0Fu) | (value << 4)));
      break;
    default: row[x] = static_cast<unsigned char>(value);
  }
}

// Reads the colour of pixel x of a 24- or 32-bit row in the given order;
// with padLast a 32-bit pixel's colour bytes come first.
inline Rgb directAt(const unsigned char* row, int32_t bitsPerPixel, int32_t colorOrder, int32_t x,
                    bool padLast = false) {
  const unsigned char* p = bitsPerPixel == 32 ? row + 4 * x + (padLast ? 0 : 1) : row + 3 * x;
  if (colorOrder == FLT_ORDER_RGB) return Rgb{p[0], p[1], p[2]};
  return Rgb{p[2], p[1], p[0]};
}

// Writes a colour at pixel x of a 24- or 32-bit row, blue-green-red; the pad
// byte of a 32-bit pixel is written 0.
inline void setDirectAt(unsigned char* row, int32_t bitsPerPixel, int32_t x, Rgb c) {
  unsigned char* p = bitsPerPixel == 32 ? row + 4 * x : row + 3 * x;
  if (bitsPerPixel == 32) *p++ = 0;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

// `width` 3-byte pixels with their first and third bytes exchanged: the
// blue-green-red pixels of a 24-bit row from red-green-blue ones, or back.
// Writes exactly 3 x width bytes of `out`, which must not overlap `in`.
void swapRedAndBlue(const unsigned char* in, unsigned char* out, int32_t width);

// What a loading host learns before the first row: the image as the loader
// set it up in the bitmap.
struct ImageLayout {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t colorOrder = FLT_ORDER_BGR;
  int32_t colorCount = 0;          // palette entries the loader set (0: none)
  const Bitmap* bitmap = nullptr;  // holds the palette
  bool padLast = false;            // 32 bits: read as colour bytes, then the pad byte
};

// Where the host reads the pad byte of a 32-bit pixel: first (as the format
// has it), last, or as PadScan finds.
enum class PadPlace { kAuto, kFirst, kLast };

// Tells from a 32-bit image's pixels where its writer put the pad byte. A
// pad byte is the same in every pixel in practice, so an image whose pixels
// all end in a zero byte while their first bytes differ was written pad
// last. Feed it every pixel (or every pixel the file holds); once a pixel
// ends in another byte the answer is "first" whatever follows (settled()).
class PadScan {
 public:
  // Takes `count` pixels of 4 bytes at `pixels`.
  void add(const unsigned char* pixels, size_t count);
  bool settled() const { return lastNonZero_; }
  bool padLast() const { return !lastNonZero_ && firstVaries_; }

 private:
  bool any_ = false;
  unsigned char first_ = 0;  // the first byte of the first pixel
  bool firstVaries_ = false;
  bool lastNonZero_ = false;
};

// Colour of palette index i for a 1-, 4- or 8-bit image. With a palette,
// entries beyond the ones the loader set are black, as the loader leaves
// them. Without one (a 4-bit file with no colour map), the index is read as a
// grey level scaled to 0..255.
Rgb paletteColour(const ImageLayout& layout, uint32_t index);

// Colours of the `width` pixels of a row in the file's layout.
void rowColours(const ImageLayout& layout, const unsigned char* row, Rgb* out);

}  // namespace refhost

#endif  // RASFLT_REFHOST_PIXELS_H
