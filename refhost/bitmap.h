// The reference host's bitmaps and palettes, and the raster row layouts.
//
// A Bitmap owns an FltBitmap record and the pixels and palette behind it,
// kept in the record's host bytes as kernel/bitmap_layout.h lays them out, so
// that the host kernel's hostCopyRow and hostSetPalette work on it. Its rows
// hold pixels in the raster file's own row layout for the bitmap's depth:
//
//   1 bit    packed, most significant bit first; a set bit is palette index 1
//   4 bits   two pixels a byte, high nibble first
//   8 bits   one palette index a byte
//   24 bits  blue, green, red (red, green, blue when colorOrder is RGB)
//   32 bits  a pad byte, then blue, green, red (or red, green, blue)
//
// Rows are kept `pitch` bytes apart, the pixel bytes rounded up to a whole
// number of 32-bit words as in a device-independent bitmap; the bytes behind
// the pixels are zero. The pitch is always at least the file's even row
// stride, so hostCopyRow can hand the saver a whole file row.
#ifndef RASFLT_REFHOST_BITMAP_H
#define RASFLT_REFHOST_BITMAP_H

#include <stdint.h>

#include <vector>

#include "rasflt/rasflt.h"

namespace refhost {

// One colour as the tools see it.
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// True for the depths that have a raster row layout: 1, 4, 8, 24 and 32.
bool hasRowLayout(int32_t bitsPerPixel);

// Bytes the pixels of one row take (no fill byte), computed in 64 bits; -1
// for a depth without a row layout or a negative width.
int64_t rowBytes(int32_t bitsPerPixel, int64_t width);

// rowBytes made even: the bytes one row occupies in a raster file; -1 where
// rowBytes is -1.
int64_t rowStride(int32_t bitsPerPixel, int64_t width);

// The largest width or height the raster header holds (16 bits).
constexpr int32_t kMaxDimension = 65535;

class Bitmap {
 public:
  Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // Sets the bitmap up for width x height pixels at bitsPerPixel (1, 4, 8,
  // 24 or 32; 16 is taken too, 2 bytes a pixel, so that the loader can be
  // asked for a 16-bit file and say why it refuses it), all pixels zero, a
  // palette of 256 zero entries and colorCount 0, top-down, blue-green-red.
  // Without `withPixels` only the record and the palette are set up and the
  // bitmap holds no rows: a loading host that streams rows needs no more.
  // Fails (false) for another depth, a negative size or one beyond
  // kMaxDimension, or pixel bytes that do not fit in memory.
  bool create(int32_t width, int32_t height, int32_t bitsPerPixel, bool withPixels = true);

  // The record handed to the module. Its address stays fixed.
  FltBitmap* record() { return &record_; }
  const FltBitmap* record() const { return &record_; }

  int32_t width() const { return record_.width; }
  int32_t height() const { return record_.height; }
  int32_t bitsPerPixel() const { return record_.bitsPerPixel; }
  int32_t colorCount() const { return record_.colorCount; }
  int32_t colorOrder() const { return record_.colorOrder; }
  int32_t pitch() const { return pitch_; }

  unsigned char* row(int32_t y) { return pixels_.data() + static_cast<size_t>(y) * pitch_; }
  const unsigned char* row(int32_t y) const {
    return pixels_.data() + static_cast<size_t>(y) * pitch_;
  }

  // The 256-entry palette; entries at and beyond colorCount are zero unless
  // set.
  FltPaletteEntry* palette() { return palette_.data(); }
  const FltPaletteEntry* palette() const { return palette_.data(); }
  // Copies `count` colours (at most 256) in and sets colorCount to count.
  void setPalette(const Rgb* colours, int32_t count);
  Rgb colour(int32_t index) const;

 private:
  FltBitmap record_;
  int32_t pitch_ = 0;
  std::vector<unsigned char> pixels_;
  std::vector<FltPaletteEntry> palette_;
};

// Reads palette index x of a row at 1, 4 or 8 bits per pixel.
inline uint32_t indexAt(const unsigned char* row, int32_t bitsPerPixel, int32_t x) {
  switch (bitsPerPixel) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default: return row[x];
  }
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

// Reads the colour of pixel x of a 24- or 32-bit row in the given order.
inline Rgb directAt(const unsigned char* row, int32_t bitsPerPixel, int32_t colorOrder, int32_t x) {
  const unsigned char* p = bitsPerPixel == 32 ? row + 4 * x + 1 : row + 3 * x;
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

}  // namespace refhost

#endif  // RASFLT_REFHOST_BITMAP_H
