// SPDX-License-Identifier: MIT
// The row packer: a loaded row as the samples an output format stores.
#include "tool/images/row_pack.h"

#include <string.h>

#include "raster/rows.h"

namespace rastool {
namespace {

using refhost::Rgb;

bool isBits(Samples s) { return s == Samples::kBlackBits || s == Samples::kWhiteBits; }

// The bit or byte a pixel of colour c stores (every kind but kRgb).
uint8_t sampleOf(Samples s, Rgb c) {
  const uint8_t grey = refhost::luminance(c);
  switch (s) {
    case Samples::kBlackBits: return grey < 128 ? 1 : 0;
    case Samples::kWhiteBits:
    case Samples::kWhiteBytes: return grey < 128 ? 0 : 1;
    default: return grey;
  }
}

uint32_t load32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

void store32(unsigned char* p, uint32_t v) { memcpy(p, &v, sizeof v); }

inline void store64(unsigned char* p, uint64_t v) { memcpy(p, &v, sizeof v); }

// Clears the pad bits behind the last of `width` pixels of a packed row.
void clearPadBits(unsigned char* out, int32_t width) {
  if (width % 8 != 0) out[width / 8] &= static_cast<unsigned char>(0xFF00u >> (width % 8));
}

// Packs the 1-bit samples bits[0 .. width) (each 0 or 1) into bytes.
template <class BitAt>
void packBits(int32_t width, unsigned char* out, BitAt bitAt) {
  int32_t x = 0;
  for (; width - x >= 8; x += 8) {
    unsigned v = 0;
    for (int32_t k = 0; k < 8; ++k) v = v << 1 | bitAt(x + k);
    *out++ = static_cast<unsigned char>(v);
  }
  if (x < width) {
    unsigned v = 0;
    for (int32_t k = 0; k < 8; ++k) v = v << 1 | (x + k < width ? bitAt(x + k) : 0u);
    *out = static_cast<unsigned char>(v);
  }
}

}  // namespace

void RowPacker::setUp(const refhost::ImageLayout& layout, const Rgb* table, Samples samples) {
  width_ = layout.width > 0 ? layout.width : 0;
  bitsPerPixel_ = layout.bitsPerPixel;
  rgbOrder_ = layout.colorOrder == FLT_ORDER_RGB;
  padLast_ = layout.bitsPerPixel == 32 && layout.padLast;
  samples_ = samples;
  const size_t w = static_cast<size_t>(width_);
  bytes_ = isBits(samples)             ? (w + 7) / 8
           : samples == Samples::kRgb  ? 3 * w
           : samples == Samples::kRgba ? 4 * w
                                       : w;
  if (bitsPerPixel_ > 8) return;
  const uint32_t entries = 1u << bitsPerPixel_;
  for (uint32_t i = 0; i < 256; ++i) {
    const Rgb c = i < entries ? table[i] : Rgb{0, 0, 0};
    byteOf_[i] = samples == Samples::kRgb || samples == Samples::kRgba ? 0 : sampleOf(samples, c);
    const unsigned char rgb[4] = {c.r, c.g, c.b, 0};
    memcpy(&rgbOf_[i], rgb, sizeof rgbOf_[i]);
  }
  if (bitsPerPixel_ == 1) {
    for (uint32_t v = 0; v < 256; ++v) {
      unsigned char eight[8];
      for (int k = 0; k < 8; ++k) eight[k] = byteOf_[(v >> (7 - k)) & 1];
      memcpy(&spread_[v], eight, sizeof eight);
    }
  }
}

void RowPacker::pack(const unsigned char* row, unsigned char* out) const {
  if (width_ == 0) return;
  if (bitsPerPixel_ <= 8)
    packIndexed(row, out);
  else
    packDirect(row, out);
}

// 1- and 4-bit PBM and grey PNG rows from indices: a bit a pixel.
void RowPacker::packIndexedBits(const unsigned char* row, unsigned char* out) const {
  const int32_t w = width_;
  const int32_t bpp = bitsPerPixel_;
  if (bpp == 1) {
    // The file's bits are the indices: the row itself, inverted, or one value.
    const size_t rowBytes = static_cast<size_t>(rasflt::rowBytesFor(bpp, w));
    const unsigned b0 = byteOf_[0], b1 = byteOf_[1];
    if (b0 == 0 && b1 == 1) {
      memcpy(out, row, rowBytes);
    } else if (b0 == 1 && b1 == 0) {
      for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<unsigned char>(~row[i]);
    } else {
      memset(out, b0 ? 0xFF : 0x00, rowBytes);
    }
    clearPadBits(out, w);
    return;
  }
  if (bpp == 8) {
    packBits(w, out, [&](int32_t x) { return static_cast<unsigned>(byteOf_[row[x]]); });
  } else {
    packBits(w, out, [&](int32_t x) {
      return static_cast<unsigned>(byteOf_[refhost::indexAt(row, 4, x)]);
    });
  }
}

// RGB and RGBA rows from indices, through the table of colours.
void RowPacker::packIndexedRgb(const unsigned char* row, unsigned char* out) const {
  const int32_t w = width_;
  const int32_t bpp = bitsPerPixel_;
  const size_t step = samples_ == Samples::kRgb ? 3 : 4;
  int32_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (bpp == 8 && step == 3) {
    // Eight pixels, 24 bytes, in three word stores: each table word holds
    // its colour in its low three bytes, shifted here into place.
    for (; w - x >= 8; x += 8) {
      const unsigned char* in = row + x;
      const uint64_t c0 = rgbOf_[in[0]], c1 = rgbOf_[in[1]], c2 = rgbOf_[in[2]];
      const uint64_t c3 = rgbOf_[in[3]], c4 = rgbOf_[in[4]], c5 = rgbOf_[in[5]];
      const uint64_t c6 = rgbOf_[in[6]], c7 = rgbOf_[in[7]];
      store64(out, c0 | c1 << 24 | c2 << 48);
      store64(out + 8, c2 >> 16 | c3 << 8 | c4 << 32 | c5 << 56);
      store64(out + 16, c5 >> 8 | c6 << 16 | c7 << 40);
      out += 24;
    }
  }
#endif
  for (; x < w; ++x) {
    store32(out, rgbOf_[refhost::indexAt(row, bpp, x)]);
    if (step == 4) out[3] = 255;
    out += step;
  }
}

void RowPacker::packIndexed(const unsigned char* row, unsigned char* out) const {
  if (isBits(samples_)) return packIndexedBits(row, out);
  if (samples_ == Samples::kRgb || samples_ == Samples::kRgba) return packIndexedRgb(row, out);
  // A byte a pixel: grey levels, or PAM's black and white.
  const int32_t w = width_;
  switch (bitsPerPixel_) {
    case 8:
      for (int32_t x = 0; x < w; ++x) out[x] = byteOf_[row[x]];
      break;
    case 4:
      for (int32_t x = 0; x + 1 < w; x += 2) {
        out[x] = byteOf_[row[x >> 1] >> 4];
        out[x + 1] = byteOf_[row[x >> 1] & 0x0F];
      }
      if (w % 2 != 0) out[w - 1] = byteOf_[row[w >> 1] >> 4];
      break;
    default: {
      // Eight output bytes for each whole byte of the row, then the pixels
      // of a last partial byte one by one.
      const size_t whole = static_cast<size_t>(w) / 8;
      for (size_t i = 0; i < whole; ++i) memcpy(out + 8 * i, &spread_[row[i]], 8);
      for (int32_t x = static_cast<int32_t>(8 * whole); x < w; ++x)
        out[x] = byteOf_[refhost::indexAt(row, 1, x)];
    }
  }
}

Rgb RowPacker::directColour(const unsigned char* row, int32_t x) const {
  const size_t step = bitsPerPixel_ == 32 ? 4 : 3;
  const size_t first = bitsPerPixel_ == 32 && !padLast_ ? 1 : 0;
  // Offsets of red and blue within a pixel's colour bytes.
  const size_t red = rgbOrder_ ? 0 : 2, blue = 2 - red;
  const unsigned char* p = row + step * static_cast<size_t>(x) + first;
  return Rgb{p[red], p[1], p[blue]};
}

// RGB rows from 24- and 32-bit pixels, in either colour order, the pad
// byte first or last.
void RowPacker::packDirectRgb(const unsigned char* row, unsigned char* out) const {
  const int32_t w = width_;
  const size_t step = bitsPerPixel_ == 32 ? 4 : 3;
  if (step == 3 && rgbOrder_) {
    memcpy(out, row, 3 * static_cast<size_t>(w));
    return;
  }
  if (step == 3) {
    refhost::swapRedAndBlue(row, out, w);
    return;
  }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  int32_t x = 0;
  // One word a pixel, stored 4 bytes wide and 3 bytes apart: a 32-bit
  // pixel's word holds the pad byte and its colours, or its colours and
  // the pad byte.
  if (padLast_ && rgbOrder_) {
    for (; x < w; ++x) store32(out + 3 * x, load32(row + 4 * x));
  } else if (padLast_) {
    for (; x < w; ++x) store32(out + 3 * x, __builtin_bswap32(load32(row + 4 * x)) >> 8);
  } else if (rgbOrder_) {
    for (; x < w; ++x) store32(out + 3 * x, load32(row + 4 * x) >> 8);
  } else {
    for (; x < w; ++x) store32(out + 3 * x, __builtin_bswap32(load32(row + 4 * x)));
  }
#else
  int32_t x = 0;
#endif
  for (; x < w; ++x) {
    const Rgb c = directColour(row, x);
    out[3 * x] = c.r;
    out[3 * x + 1] = c.g;
    out[3 * x + 2] = c.b;
  }
}

void RowPacker::packDirect(const unsigned char* row, unsigned char* out) const {
  const int32_t w = width_;
  const size_t step = bitsPerPixel_ == 32 ? 4 : 3;
  const auto colourAt = [&](int32_t x) { return directColour(row, x); };
  if (samples_ == Samples::kRgba) {
    // The pad byte sits before the colour bytes, or behind them.
    const size_t pad = padLast_ ? 3 : 0;
    for (int32_t x = 0; x < w; ++x) {
      const Rgb c = colourAt(x);
      const unsigned char* p = row + step * static_cast<size_t>(x);
      out[4 * x] = c.r;
      out[4 * x + 1] = c.g;
      out[4 * x + 2] = c.b;
      out[4 * x + 3] = step == 4 ? p[pad] : 255;
    }
    return;
  }
  if (samples_ == Samples::kRgb) return packDirectRgb(row, out);
  if (isBits(samples_)) {
    const unsigned black = samples_ == Samples::kBlackBits ? 1 : 0;
    packBits(w, out, [&](int32_t x) {
      return (refhost::luminance(colourAt(x)) < 128 ? 1u : 0u) ^ (black ^ 1u);
    });
    return;
  }
  const bool whiteBytes = samples_ == Samples::kWhiteBytes;
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t grey = refhost::luminance(colourAt(x));
    out[x] = whiteBytes ? (grey < 128 ? 0 : 1) : grey;
  }
}

}  // namespace rastool
