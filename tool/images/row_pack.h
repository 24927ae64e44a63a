// SPDX-License-Identifier: MIT
// Turning a loaded row (the raster file's own layout) into the samples an
// output format stores, a whole row at a time: copies, inversions, byte
// swaps and per-index tables in place of a colour per pixel.
#ifndef RASFLT_TOOL_IMAGES_ROW_PACK_H
#define RASFLT_TOOL_IMAGES_ROW_PACK_H

#include <stddef.h>
#include <stdint.h>

#include "refhost/colour.h"
#include "refhost/pixels.h"

namespace rastool {

// What a writer stores for each pixel, from the pixel's colour c:
//   kBlackBits   1 bit, packed most significant first, set where
//                luminance(c) < 128; the pad bits of the last byte clear (PBM)
//   kWhiteBits   the same bits inverted, pad bits clear (1-bit grey PNG)
//   kWhiteBytes  one byte, 1 where luminance(c) >= 128, else 0 (PAM
//                BLACKANDWHITE)
//   kGrey        one byte, luminance(c) (PGM, PAM GRAYSCALE, grey PNG)
//   kRgb         three bytes, red, green, blue (PPM, PAM RGB, RGB PNG)
//   kRgba        four bytes, red, green, blue and the pixel's pad byte as
//                alpha; 255 (opaque) for pixels without one, below 32 bits
//                (PAM RGB_ALPHA, RGBA PNG)
enum class Samples { kBlackBits, kWhiteBits, kWhiteBytes, kGrey, kRgb, kRgba };

class RowPacker {
 public:
  // Bytes a caller leaves writable behind bytes() at the output: the packer
  // may store whole words there.
  static constexpr size_t kSlack = 4;

  // Sets up for rows of `layout` stored as `samples`; `table` holds the
  // colours of the 2^bitsPerPixel palette indices of a 1-, 4- or 8-bit
  // layout (unused above 8 bits).
  void setUp(const refhost::ImageLayout& layout, const refhost::Rgb* table, Samples samples);

  // The bytes one packed row takes.
  size_t bytes() const { return bytes_; }

  // Packs one row of the layout (its rowBytes, as the loader hands it) into
  // out[0 .. bytes()); out has kSlack more bytes of room.
  void pack(const unsigned char* row, unsigned char* out) const;

 private:
  // By the layout's depth (indexed or direct) and the samples stored.
  void packIndexed(const unsigned char* row, unsigned char* out) const;
  void packIndexedBits(const unsigned char* row, unsigned char* out) const;
  void packIndexedRgb(const unsigned char* row, unsigned char* out) const;
  void packDirect(const unsigned char* row, unsigned char* out) const;
  void packDirectRgb(const unsigned char* row, unsigned char* out) const;
  // The colour of pixel x of a 24- or 32-bit row.
  refhost::Rgb directColour(const unsigned char* row, int32_t x) const;

  int32_t width_ = 0;
  int32_t bitsPerPixel_ = 8;
  bool rgbOrder_ = false;
  bool padLast_ = false;
  Samples samples_ = Samples::kRgb;
  size_t bytes_ = 0;
  uint8_t byteOf_[256] = {};   // bit or byte per palette index
  uint32_t rgbOf_[256] = {};   // red, green, blue in memory order, per index
  uint64_t spread_[256] = {};  // 1 bit: a byte's 8 pixels as 8 output bytes
};

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_ROW_PACK_H
