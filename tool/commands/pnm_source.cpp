// SPDX-License-Identifier: MIT
// An encode's source bitmap, from a PNM image's bytes or an image read.
#include "tool/commands/pnm_source.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "raster/rows.h"
#include "refhost/pixels.h"
#include "tool/cli/report.h"
#include "tool/colour/dither.h"
#include "tool/colour/palette.h"
#include "tool/colour/quantise.h"
#include "tool/platform/threads.h"

namespace rastool {

using refhost::Rgb;
namespace {

using refhost::Rgb;

constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};

// The depth of the source bitmap for a file of plan.depth: the file's own,
// but 24 bits below a plain 32-bit file (the saver's conversion pads each
// row as it goes).
int32_t sourceDepth(const ColourPlan& plan, bool rle) {
  return plan.depth == 32 && !rle ? 24 : plan.depth;
}

// Creates *out at `depth` and calls fill(y, row) for each row, top first.
template <class Fill>
bool build(int32_t width, int32_t height, int32_t depth, const std::vector<Rgb>& palette,
           refhost::Bitmap* out, Fill fill) {
  if (!out->create(width, height, depth)) return false;
  if (depth <= 8) out->setPalette(palette.data(), static_cast<int32_t>(palette.size()));
  for (int32_t y = 0; y < height; ++y) fill(y, out->row(y));
  return true;
}

// Writes `width` pixels at 1, 4 or 8 bits from index(x), or at 24 or 32 bits
// from colour(x), into a zeroed row.
template <class Index>
void putIndices(unsigned char* row, int32_t depth, int32_t width, Index index) {
  if (depth == 8) {
    for (int32_t x = 0; x < width; ++x) row[x] = index(x);
  } else {
    for (int32_t x = 0; x < width; ++x) refhost::setIndexAt(row, depth, x, index(x));
  }
}
template <class Colour>
void putColours(unsigned char* row, int32_t depth, int32_t width, Colour colour) {
  for (int32_t x = 0; x < width; ++x) refhost::setDirectAt(row, depth, x, colour(x));
}

uint32_t keyAt(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// The bits behind the last pixel of a PBM row of `width` pixels.
unsigned char padBits(uint32_t width) {
  return static_cast<unsigned char>(0xFFu >> (width % 8 == 0 ? 8 : width % 8));
}

}  // namespace

bool pnmDirect(const ImageInput& input) {
  if (input.kind() != ImageKind::kPnm) return false;
  const PnmHeader& h = input.pnm();
  return h.kind == '4' || ((h.kind == '5' || h.kind == '6') && h.maxval == 255);
}

bool pnmOwnColours(ImageInput* input, int32_t depth, std::vector<Rgb>* own) {
  own->clear();
  if (depth > 8) return false;
  const PnmHeader& h = input->pnm();
  const unsigned char* body = input->pixels();
  const size_t start = static_cast<size_t>(h.headerBytes);
  const size_t pixels = static_cast<size_t>(h.width) * h.height;
  if (h.kind == '4') {
    // The first pixel's colour, and the other where any pixel differs.
    const size_t stride = (h.width + 7) / 8;
    const unsigned char pad = padBits(h.width);
    const unsigned char all = (body[0] & 0x80) != 0 ? 0xFF : 0x00;
    bool both = false;
    for (uint32_t y = 0; y < h.height && !both; ++y) {
      const unsigned char* row = body + y * stride;
      input->doneBefore(start + y * stride);
      for (size_t i = 0; i + 1 < stride && !both; ++i) both = row[i] != all;
      both = both || ((row[stride - 1] ^ all) & ~pad) != 0;
    }
    own->push_back(all != 0 ? kBlack : kWhite);
    if (both) own->push_back(all != 0 ? kWhite : kBlack);
    return true;
  }
  if (h.kind == '5') {
    bool seen[256] = {};
    for (size_t i = 0; i < pixels && own->size() < 256; ++i) {
      if (i % 65536 == 0) input->doneBefore(start + i);
      const uint8_t v = body[i];
      if (!seen[v]) {
        seen[v] = true;
        own->push_back(Rgb{v, v, v});
      }
    }
    return true;
  }
  // Pixel by pixel, but over the rest of a run of one colour 16 pixels at a
  // time, against 16 copies of it: an image of few colours is mostly runs
  // (a chart of 8192² took 0.25 s a pixel at a time).
  ColourNumbers numbers;
  unsigned char copies[48];
  uint32_t copied = UINT32_MAX;  // the colour in `copies`
  size_t given = 0;              // pixels given back to the system
  for (size_t i = 0; i < pixels;) {
    if (i >= given) {
      input->doneBefore(start + 3 * i);
      given = i + 65536;
    }
    const uint32_t key = keyAt(body + 3 * i);
    if (numbers.numberOf(key, 256) < 0) {
      *own = numbers.colours();
      return false;
    }
    if (key != copied) {
      for (size_t k = 0; k < sizeof copies; k += 3) memcpy(copies + k, body + 3 * i, 3);
      copied = key;
    }
    ++i;
    while (pixels - i >= 16 && memcmp(body + 3 * i, copies, sizeof copies) == 0) i += 16;
  }
  *own = numbers.colours();
  return true;
}

namespace {

// The rows of a binary PNM image as its bytes hold them, each handed out
// once in order: the bytes before it are given back as the rows go.
class PnmRows {
 public:
  explicit PnmRows(ImageInput* input)
      : input_(input),
        header_(input->pnm()),
        width(static_cast<int32_t>(header_.width)),
        height(static_cast<int32_t>(header_.height)),
        bytes(header_.kind == '4'   ? (header_.width + 7) / 8
              : header_.kind == '6' ? size_t{header_.width} * 3
                                    : size_t{header_.width}) {}
  const unsigned char* first() const { return input_->pixels(); }
  // The rows read here without row(), which says it as it goes: done with.
  void doneWithAll() {
    input_->doneBefore(static_cast<size_t>(header_.headerBytes) +
                       static_cast<size_t>(height) * bytes);
  }
  const unsigned char* row(int32_t y) {
    const size_t at = static_cast<size_t>(y) * bytes;
    input_->doneBefore(static_cast<size_t>(header_.headerBytes) + at);
    return input_->pixels() + at;
  }

 private:
  ImageInput* input_;
  const PnmHeader& header_;

 public:
  const int32_t width, height;
  const size_t bytes;  // of a row
};

// PBM: a set bit is black, index 1 of a file without a colour map, so at 1
// bit the rows go as they are (borrowed where they hold whole file rows and
// nothing behind the last pixel, else copied with those bits cleared).
// Other depths take each pixel's index or colour; own colour 0 is the
// first pixel's.
bool pbmSource(PnmRows* rows, const ColourPlan& plan, int32_t depth, refhost::Bitmap* source,
               bool* borrowed) {
  const int32_t w = rows->width, height = rows->height;
  const size_t bytes = rows->bytes;
  const unsigned char pad = padBits(static_cast<uint32_t>(w));
  if (plan.way == ColourWay::kTwoLevel) {
    bool clean = bytes == rasflt::rowStrideFor(1, w);
    for (int32_t y = 0; clean && pad != 0 && y < height; ++y)
      clean = (rows->first()[static_cast<size_t>(y) * bytes + bytes - 1] & pad) == 0;
    if (clean && source->borrow(w, height, 1, rows->first(), static_cast<int32_t>(bytes))) {
      source->setPalette(plan.palette.data(), 2);
      *borrowed = true;
      return true;
    }
    return build(w, height, 1, plan.palette, source, [&](int32_t y, unsigned char* row) {
      memcpy(row, rows->row(y), bytes);
      row[bytes - 1] &= static_cast<unsigned char>(~pad);
    });
  }
  const uint32_t firstBit = rows->first()[0] >> 7;
  return build(w, height, depth, plan.palette, source, [&](int32_t y, unsigned char* row) {
    const unsigned char* bits = rows->row(y);
    const auto bit = [&](int32_t x) { return (bits[x >> 3] >> (7 - (x & 7))) & 1u; };
    if (depth > 8) {
      putColours(row, depth, w, [&](int32_t x) { return bit(x) ? kBlack : kWhite; });
    } else {
      putIndices(row, depth, w, [&](int32_t x) { return plan.to[bit(x) == firstBit ? 0 : 1]; });
    }
  });
}

// PGM: each grey level's index through the plan (own colour i is grey level
// own[i]), or its colour.
bool pgmSource(PnmRows* rows, const std::vector<Rgb>& own, const ColourPlan& plan, int32_t depth,
               refhost::Bitmap* source) {
  uint8_t to[256] = {};
  for (size_t i = 0; i < own.size(); ++i) to[own[i].r] = plan.to[i];
  const int32_t w = rows->width;
  return build(w, rows->height, depth, plan.palette, source, [&](int32_t y, unsigned char* row) {
    const unsigned char* grey = rows->row(y);
    if (depth > 8) {
      putColours(row, depth, w, [&](int32_t x) { return Rgb{grey[x], grey[x], grey[x]}; });
    } else {
      putIndices(row, depth, w, [&](int32_t x) { return to[grey[x]]; });
    }
  });
}

// Blue, green, red rows made from a PPM's red, green, blue, every byte of
// each row written (the fill byte behind the pixels zero), on a few threads
// in bands of rows: where a save cannot take the PPM's rows as they lie (a
// byte-encoded one takes rows unconverted; an odd width has no fill byte),
// the copy and the first touch of each of its pages are most of its time.
bool bgrRows(PnmRows* rows, refhost::Bitmap* source) {
  constexpr int kMoreThreads = 3;  // measured best beside the caller: 4 in all
  constexpr size_t kBands = 64;
  const int32_t w = rows->width, height = rows->height;
  if (!source->createUnset(w, height, 24)) return false;
  const size_t pixelBytes = 3 * static_cast<size_t>(w);
  const size_t fill = static_cast<size_t>(source->pitch()) - pixelBytes;
  const unsigned char* in = rows->first();
  const size_t bands = std::min(kBands, static_cast<size_t>(height));
  runOnSpareThreads(kMoreThreads, bands, [&](size_t band) {
    const size_t from = band * static_cast<size_t>(height) / bands;
    const size_t to = (band + 1) * static_cast<size_t>(height) / bands;
    for (size_t y = from; y < to; ++y) {
      unsigned char* row = source->row(static_cast<int32_t>(y));
      refhost::swapRedAndBlue(in + y * rows->bytes, row, w);
      memset(row + pixelBytes, 0, fill);
    }
  });
  rows->doneWithAll();
  return true;
}

// The 8-bit rows of a PPM's colours, each colour's index as pnmOwnColours
// numbered it (`own`, in that order), on a few threads in bands of rows into
// rows left unzeroed, every byte written: the rest of a run of one colour
// 16 pixels at a time.
bool indexRows(PnmRows* rows, const std::vector<Rgb>& own, const ColourPlan& plan,
               refhost::Bitmap* source) {
  constexpr int kMoreThreads = 3;
  constexpr size_t kBands = 64;
  const int32_t w = rows->width, height = rows->height;
  if (!source->createUnset(w, height, 8)) return false;
  source->setPalette(plan.palette.data(), static_cast<int32_t>(plan.palette.size()));
  const size_t fill = static_cast<size_t>(source->pitch()) - static_cast<size_t>(w);
  const unsigned char* in = rows->first();
  const size_t bands = std::min(kBands, static_cast<size_t>(height));
  runOnSpareThreads(kMoreThreads, bands, [&](size_t band) {
    ColourNumbers numbers;
    for (const Rgb& c : own) (void)numbers.numberOf(refhost::colourKey(c), 256);
    unsigned char copies[48];
    uint32_t copied = UINT32_MAX;  // the colour in `copies`
    const size_t from = band * static_cast<size_t>(height) / bands;
    const size_t to = (band + 1) * static_cast<size_t>(height) / bands;
    for (size_t y = from; y < to; ++y) {
      const unsigned char* rgb = in + y * rows->bytes;
      unsigned char* row = source->row(static_cast<int32_t>(y));
      for (int32_t x = 0; x < w;) {
        const uint32_t key = keyAt(rgb + 3 * x);
        const unsigned char index = plan.to[numbers.numberOf(key, 256)];
        if (key != copied) {
          for (size_t k = 0; k < sizeof copies; k += 3) memcpy(copies + k, rgb + 3 * x, 3);
          copied = key;
        }
        row[x++] = index;
        for (; w - x >= 16 && memcmp(rgb + 3 * x, copies, sizeof copies) == 0; x += 16)
          memset(row + x, index, 16);
      }
      memset(row + w, 0, fill);
    }
  });
  rows->doneWithAll();
  return true;
}

// PPM: for a plain file above 8 bits the rows as they are (red, green, blue,
// converted as the saver takes each) where they hold whole file rows, else
// made blue, green, red; at 8 bits or fewer each colour's index, numbered
// as pnmOwnColours numbered them.
bool ppmSource(PnmRows* rows, const std::vector<Rgb>& own, const ColourPlan& plan, int32_t depth,
               bool rle, refhost::Bitmap* source, bool* borrowed) {
  const int32_t w = rows->width, height = rows->height;
  if (depth > 8) {
    if (!rle && rows->bytes >= rasflt::rowStrideFor(24, w) &&
        source->borrow(w, height, 24, rows->first(), static_cast<int32_t>(rows->bytes))) {
      source->record()->colorOrder = FLT_ORDER_RGB;
      *borrowed = true;
      return true;
    }
    if (depth == 24) return bgrRows(rows, source);
    return build(w, height, depth, plan.palette, source, [&](int32_t y, unsigned char* row) {
      const unsigned char* rgb = rows->row(y);
      putColours(row, depth, w, [&](int32_t x) {
        return Rgb{rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]};
      });
    });
  }
  if (depth == 8) return indexRows(rows, own, plan, source);
  ColourNumbers numbers;
  return build(w, height, depth, plan.palette, source, [&](int32_t y, unsigned char* row) {
    const unsigned char* rgb = rows->row(y);
    putIndices(row, depth, w,
               [&](int32_t x) { return plan.to[numbers.numberOf(keyAt(rgb + 3 * x), 256)]; });
  });
}

}  // namespace

bool pnmSource(ImageInput* input, const std::vector<Rgb>& own, const ColourPlan& plan, bool rle,
               refhost::Bitmap* source, bool* borrowed) {
  PnmRows rows(input);
  const int32_t depth = sourceDepth(plan, rle);
  *borrowed = false;
  switch (input->pnm().kind) {
    case '4': return pbmSource(&rows, plan, depth, source, borrowed);
    case '5': return pgmSource(&rows, own, plan, depth, source);
    default: return ppmSource(&rows, own, plan, depth, rle, source, borrowed);
  }
}

namespace {

const Rgb* pixelRow(const Image& image, int32_t y) {
  return image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
}

// Direct colour: the pixels are the rows where they hold whole file rows
// (24 bits, an even width): as they are for a plain file, converted as the
// saver takes each, or made blue, green, red where they lie for a
// byte-encoded one, whose rows the saver takes unconverted. Else copied at
// `depth`.
bool imageDirect(Image* image, int32_t depth, bool rle, refhost::Bitmap* source, bool* borrowed) {
  static_assert(sizeof(Rgb) == 3, "Rgb is packed as red, green, blue bytes");
  const int32_t w = image->width;
  unsigned char* rgb = reinterpret_cast<unsigned char*>(image->pixels.data());
  if (depth == 24 && static_cast<uint64_t>(3 * w) >= rasflt::rowStrideFor(24, w)) {
    if (rle) {
      for (size_t i = 0; i < image->pixels.size(); ++i) std::swap(rgb[3 * i], rgb[3 * i + 2]);
    }
    if (source->borrow(w, image->height, 24, rgb, 3 * w)) {
      if (!rle) source->record()->colorOrder = FLT_ORDER_RGB;
      *borrowed = true;
      return true;
    }
    if (rle) {
      for (size_t i = 0; i < image->pixels.size(); ++i) std::swap(rgb[3 * i], rgb[3 * i + 2]);
    }
  }
  return build(w, image->height, depth, std::vector<Rgb>(), source,
               [&](int32_t y, unsigned char* row) {
                 const Rgb* p = pixelRow(*image, y);
                 putColours(row, depth, w, [&](int32_t x) { return p[x]; });
               });
}

// The image's own colours, numbered again as ownColours numbered them.
bool imageOwn(const Image& image, const ColourPlan& plan, int32_t depth, refhost::Bitmap* source) {
  ColourNumbers numbers;
  return build(image.width, image.height, depth, plan.palette, source,
               [&](int32_t y, unsigned char* row) {
                 const Rgb* p = pixelRow(image, y);
                 putIndices(row, depth, image.width, [&](int32_t x) {
                   return plan.to[numbers.numberOf(refhost::colourKey(p[x]), 256)];
                 });
               });
}

// Dithered straight into the 1-bit rows.
bool imageDithered(const Image& image, const ColourPlan& plan, refhost::Bitmap* source) {
  if (!source->create(image.width, image.height, 1)) return false;
  source->setPalette(plan.palette.data(), 2);
  ditherBilevel(image, [&](int32_t y, const uint8_t* indices) {
    putIndices(source->row(y), 1, image.width, [&](int32_t x) { return indices[x]; });
  });
  return true;
}

// Quantised; the image is freed once the indices are made, and at 8 bits
// the indices are the rows where they lie a whole pitch apart. *why says
// why quantising failed; false with *why empty when there is no memory.
bool imageQuantised(Image* image, ColourPlan* plan, int32_t depth, refhost::Bitmap* source,
                    std::string* why) {
  const int32_t w = image->width, height = image->height;
  IndexedImage indexed;
  if (!quantise(*image, 1 << depth, &indexed, why)) return false;
  std::vector<Rgb>().swap(image->pixels);
  plan->palette = indexed.palette;
  if (depth == 8 && refhost::Bitmap::pitchFor(8, w) == w) {
    std::vector<unsigned char> rows(std::move(indexed.indices));
    if (source->adopt(w, height, 8, &rows, 0)) {
      source->setPalette(plan->palette.data(), static_cast<int32_t>(plan->palette.size()));
      return true;
    }
    indexed.indices = std::move(rows);
  }
  return build(w, height, depth, plan->palette, source, [&](int32_t y, unsigned char* row) {
    const uint8_t* in = indexed.indices.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    putIndices(row, depth, w, [&](int32_t x) { return in[x]; });
  });
}

}  // namespace

bool imageSource(Image* image, ColourPlan* plan, bool rle, refhost::Bitmap* source,
                 std::string* why) {
  const int32_t depth = sourceDepth(*plan, rle);
  bool borrowed = false;
  bool ok = false;
  why->clear();
  switch (plan->way) {
    case ColourWay::kDirect: ok = imageDirect(image, depth, rle, source, &borrowed); break;
    case ColourWay::kTwoLevel:
    case ColourWay::kOwn: ok = imageOwn(*image, *plan, depth, source); break;
    case ColourWay::kDithered: ok = imageDithered(*image, *plan, source); break;
    case ColourWay::kQuantised: ok = imageQuantised(image, plan, depth, source, why); break;
  }
  // Rows of their own: the image is not needed for the save.
  if (!borrowed) std::vector<Rgb>().swap(image->pixels);
  if (!ok && why->empty()) *why = kNoMemoryForImage;
  return ok;
}

}  // namespace rastool
