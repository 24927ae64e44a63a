// SPDX-License-Identifier: MIT
#include "refhost/save.h"

#include <string.h>

#include <unordered_map>

#include "raster/rows.h"
#include "refhost/pixels.h"

namespace refhost {
namespace {

// One conversion of a source bitmap to a depth, as the save callbacks see it.
// fltSave gets its address as convertArg1. prepareConversion fills the
// converted bitmap, the row buffer and the palette block here; the
// conversion owns them, so releaseConversion only clears the slots.
struct Conversion {
  Bitmap* source = nullptr;
  // Palette for a 1-, 4- or 8-bit target, used when the source's own colours
  // do not fit; colours not in it go to the nearest entry.
  std::vector<Rgb> palette;

  // Filled by prepareConversion.
  int32_t bitsPerPixel = 0;
  Bitmap converted;
  std::vector<unsigned char> rowData;
  FltPaletteBlock paletteBlock;
  bool identity = false;                           // indexed source whose indices stay as they are
  std::unordered_map<uint32_t, uint32_t> indexOf;  // colour -> target index
  std::vector<Rgb> targetPalette;
};

Rgb sourceColour(const Bitmap& source, const unsigned char* row, int32_t x) {
  const int32_t bpp = source.bitsPerPixel();
  if (bpp <= 8) return source.colour(static_cast<int32_t>(indexAt(row, bpp, x)));
  return directAt(row, bpp, source.colorOrder(), x);
}

// Decides how source colours become target indices for a 1-, 4- or 8-bit
// target. Returns 1 or kTooManyColours.
int32_t planIndexed(Conversion* c) {
  const Bitmap& s = *c->source;
  const int32_t sbpp = s.bitsPerPixel();
  const uint32_t cap = 1u << c->bitsPerPixel;
  if (c->palette.empty() && sbpp <= 8 && static_cast<uint32_t>(s.colorCount()) <= cap) {
    // Indices can stay as they are when every pixel's index fits, as they
    // all do when the target has as many bits a pixel.
    uint32_t highest = 0;
    for (int32_t y = 0; (1u << sbpp) > cap && y < s.height(); ++y) {
      const unsigned char* row = s.row(y);
      for (int32_t x = 0; x < s.width(); ++x) {
        const uint32_t i = indexAt(row, sbpp, x);
        if (i > highest) highest = i;
      }
    }
    if (highest < cap) {
      c->identity = true;
      for (int32_t i = 0; i < s.colorCount(); ++i) c->targetPalette.push_back(s.colour(i));
      return 1;
    }
  }
  if (!c->palette.empty()) {
    for (size_t i = 0; i < c->palette.size() && i < cap; ++i) {
      c->targetPalette.push_back(c->palette[i]);
      c->indexOf.emplace(colourKey(c->palette[i]), static_cast<uint32_t>(i));
    }
    return 1;
  }
  // The source's own colours, in order of first appearance.
  for (int32_t y = 0; y < s.height(); ++y) {
    const unsigned char* row = s.row(y);
    for (int32_t x = 0; x < s.width(); ++x) {
      const Rgb colour = sourceColour(s, row, x);
      if (c->indexOf.count(colourKey(colour)) != 0) continue;
      if (c->targetPalette.size() == cap) return kTooManyColours;
      c->indexOf.emplace(colourKey(colour), static_cast<uint32_t>(c->targetPalette.size()));
      c->targetPalette.push_back(colour);
    }
  }
  return 1;
}

// True when converting `source` to bitsPerPixel would give the same bitmap:
// an indexed source at that depth with no palette to map to and no more
// colours than it holds, or blue-green-red 24 or 32 bits (every pad byte 0
// at 32), and no fill byte behind
// any row's pixels that the conversion would clear.
bool alreadyAtDepth(const Bitmap& source, int32_t bitsPerPixel, const std::vector<Rgb>& palette) {
  const int32_t bpp = source.bitsPerPixel();
  if (bpp != bitsPerPixel) return false;
  if (bpp <= 8 && (!palette.empty() || source.colorCount() > (1 << bpp))) return false;
  if (bpp > 8 && source.colorOrder() != FLT_ORDER_BGR) return false;
  const size_t bytes = static_cast<size_t>(rasflt::rowBytesFor(bpp, source.width()));
  const size_t stride = static_cast<size_t>(rasflt::rowStrideFor(bpp, source.width()));
  for (int32_t y = 0; stride > bytes && y < source.height(); ++y) {
    if (source.row(y)[bytes] != 0) return false;
  }
  // At 32 bits the conversion writes each pixel's pad byte 0.
  for (int32_t y = 0; bpp == 32 && y < source.height(); ++y) {
    const unsigned char* row = source.row(y);
    for (size_t i = 0; i < bytes; i += 4)
      if (row[i] != 0) return false;
  }
  return true;
}

// The save callbacks. convertArg1 holds the address of a Conversion whose
// `source` is the request's bitmap.
//
// prepareConversion: sets up the converted bitmap (the source's size at the
//   requested depth, with its palette for 1, 4 and 8 bits; none at 1 bit
//   when that palette is white then black, so the file gets no map), a zeroed row
//   buffer of at least one file row and the palette block, and stores their
//   addresses in the three slots. Returns 1, or kTooManyColours when an
//   indexed target cannot hold the source's colours and no palette is given,
//   or FLT_ERR_BPP for a depth without a row layout.
// convertRow: writes source row `rowIndex` into rowData in the file's layout
//   at the requested depth, fill bytes zero. Returns 1, or kNoSuchRow.
// releaseConversion: clears the three slots. Returns 1.
int32_t FLT_CALL prepareConversion(FltBitmap* source, FltBitmap** converted, int32_t bitsPerPixel,
                                   uint32_t* /*convertFlags*/, unsigned char** rowData,
                                   int32_t /*count*/, FltHostValue convertArg1,
                                   FltHostValue /*convertArg2*/, FltPaletteBlock** palette) {
  *converted = nullptr;
  *rowData = nullptr;
  *palette = nullptr;
  Conversion* c = reinterpret_cast<Conversion*>(convertArg1);
  if (c->source == nullptr || c->source->record() != source) return 0;
  if (!rasflt::hasRowLayout(bitsPerPixel)) return FLT_ERR_BPP;
  c->bitsPerPixel = bitsPerPixel;
  c->identity = false;
  c->indexOf.clear();
  c->targetPalette.clear();
  if (bitsPerPixel <= 8) {
    const int32_t plan = planIndexed(c);
    if (plan != 1) return plan;
  }
  const Bitmap& s = *c->source;
  if (!c->converted.create(s.width(), s.height(), bitsPerPixel, false)) return FLT_ERR_NOMEM;
  // At 1 bit, white then black is the palette of a file without a colour
  // map: such a file needs none, and every reader takes it as meant.
  const bool builtIn = bitsPerPixel == 1 && c->targetPalette.size() == 2 &&
                       c->targetPalette[0] == Rgb{255, 255, 255} &&
                       c->targetPalette[1] == Rgb{0, 0, 0};
  c->converted.setPalette(c->targetPalette.data(),
                          builtIn ? 0 : static_cast<int32_t>(c->targetPalette.size()));
  // One spare word: the saver reads rowStride bytes, never more.
  c->rowData.assign(static_cast<size_t>(rasflt::rowStrideFor(bitsPerPixel, s.width())) + 4, 0);
  memset(&c->paletteBlock, 0, sizeof c->paletteBlock);
  memcpy(c->paletteBlock.entries, c->converted.palette(), sizeof c->paletteBlock.entries);
  *converted = c->converted.record();
  *rowData = c->rowData.data();
  *palette = &c->paletteBlock;
  return 1;
}

int32_t FLT_CALL releaseConversion(FltBitmap* /*source*/, FltBitmap** converted,
                                   uint32_t* /*convertFlags*/, unsigned char** rowData,
                                   FltPaletteBlock** palette) {
  // The conversion owns what the slots point to; the saver is done with it.
  *converted = nullptr;
  *rowData = nullptr;
  *palette = nullptr;
  return 1;
}

int32_t FLT_CALL convertRow(FltBitmap* /*source*/, FltBitmap* /*converted*/, unsigned char* rowData,
                            int32_t rowIndex, int32_t /*count*/, uint32_t /*convertFlags*/,
                            FltHostValue convertArg1, FltHostValue /*convertArg2*/,
                            FltPaletteBlock* /*palette*/) {
  Conversion* c = reinterpret_cast<Conversion*>(convertArg1);
  const Bitmap& s = *c->source;
  if (rowIndex < 0 || rowIndex >= s.height()) return kNoSuchRow;
  const int32_t bpp = c->bitsPerPixel;
  const int32_t sbpp = s.bitsPerPixel();
  const unsigned char* row = s.row(rowIndex);
  const size_t stride = static_cast<size_t>(rasflt::rowStrideFor(bpp, s.width()));
  memset(rowData, 0, stride);
  if ((c->identity && bpp == sbpp) ||
      (bpp == 24 && sbpp == 24 && s.colorOrder() == FLT_ORDER_BGR)) {
    // The same layout: the row's pixel bytes as they are, the fill byte zero.
    memcpy(rowData, row, static_cast<size_t>(rasflt::rowBytesFor(bpp, s.width())));
    return 1;
  }
  if (bpp == 24 && sbpp == 24) {
    // Red, green, blue: each pixel's outer bytes swapped.
    swapRedAndBlue(row, rowData, s.width());
    return 1;
  }
  for (int32_t x = 0; x < s.width(); ++x) {
    if (c->identity) {
      setIndexAt(rowData, bpp, x, indexAt(row, sbpp, x));
      continue;
    }
    const Rgb colour = sourceColour(s, row, x);
    if (bpp > 8) {
      setDirectAt(rowData, bpp, x, colour);
      continue;
    }
    auto found = c->indexOf.find(colourKey(colour));
    uint32_t index;
    if (found != c->indexOf.end()) {
      index = found->second;
    } else {
      index = nearestIndex(c->targetPalette.data(), c->targetPalette.size(), colour);
      c->indexOf.emplace(colourKey(colour), index);
    }
    setIndexAt(rowData, bpp, x, index);
  }
  return 1;
}

}  // namespace

int32_t convertBitmap(Bitmap* source, int32_t bitsPerPixel, const std::vector<Rgb>& palette,
                      Bitmap* out) {
  Conversion c;
  c.source = source;
  c.palette = palette;
  FltBitmap* converted = nullptr;
  unsigned char* rowData = nullptr;
  FltPaletteBlock* block = nullptr;
  uint32_t flags = 0;
  int32_t status = prepareConversion(source->record(), &converted, bitsPerPixel, &flags, &rowData,
                                     1, reinterpret_cast<FltHostValue>(&c), 0, &block);
  if (status >= 1) {
    status = 1;
    if (!out->create(source->width(), source->height(), bitsPerPixel)) {
      status = FLT_ERR_NOMEM;
    } else {
      out->setPalette(c.targetPalette.data(), static_cast<int32_t>(c.targetPalette.size()));
      const size_t stride =
          static_cast<size_t>(rasflt::rowStrideFor(bitsPerPixel, source->width()));
      for (int32_t y = 0; y < source->height() && status == 1; ++y) {
        status = convertRow(source->record(), converted, rowData, y, 1, flags,
                            reinterpret_cast<FltHostValue>(&c), 0, block);
        if (status == 1 && stride != 0) memcpy(out->row(y), rowData, stride);
      }
    }
  }
  (void)releaseConversion(source->record(), &converted, &flags, &rowData, &block);
  return status;
}

int32_t saveBitmap(const Module& module, const char* path, Bitmap* source, int32_t bitsPerPixel,
                   bool rle, const std::vector<Rgb>& palette) {
  // The type-2 path takes its rows unconverted out of the source bitmap with
  // hostCopyRow, so the source must already be at the requested depth.
  Bitmap atDepth;
  Bitmap* rows = source;
  std::vector<Rgb> remaining = palette;
  if (rle && rasflt::hasRowLayout(bitsPerPixel) &&
      !alreadyAtDepth(*source, bitsPerPixel, palette)) {
    const int32_t status = convertBitmap(source, bitsPerPixel, palette, &atDepth);
    if (status != 1) return status;
    rows = &atDepth;
    remaining.clear();  // its indices are final now
  }
  Conversion conversion;
  conversion.source = rows;
  conversion.palette = remaining;
  FltSaveRequest request;
  memset(&request, 0, sizeof request);
  request.fileName = path;
  request.bitmap = rows->record();
  request.bitsPerPixel = bitsPerPixel;
  request.formatCode = rle ? FLT_FORMAT_RASTER_RLE : FLT_FORMAT_RASTER;
  request.convertArg1 = reinterpret_cast<FltHostValue>(&conversion);
  request.prepareConversion = prepareConversion;
  request.releaseConversion = releaseConversion;
  request.convertRow = convertRow;
  return module.save(&request);
}

}  // namespace refhost
