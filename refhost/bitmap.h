// SPDX-License-Identifier: MIT
// The reference host's bitmaps and palettes.
//
// A Bitmap owns an FltBitmap record and the pixels and palette behind it,
// kept in the record's host bytes as rasflt/hostkern.h lays them out, so
// that the host kernel's hostCopyRow and hostSetPalette work on it. Its rows
// hold pixels in the raster file's own row layout for the bitmap's depth
// (refhost/pixels.h).
//
// Rows are kept `pitch` bytes apart, the pixel bytes rounded up to a whole
// number of 32-bit words as in a device-independent bitmap; the bytes behind
// the pixels are zero. The pitch is always at least the file's even row
// stride, so hostCopyRow can hand the saver a whole file row.
#ifndef RASFLT_REFHOST_BITMAP_H
#define RASFLT_REFHOST_BITMAP_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "rasflt/rasflt.h"
#include "refhost/colour.h"

namespace refhost {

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

  // As create, but the pixel bytes are left unset, not even zeroed: the
  // caller writes every byte of every row, pitch() bytes with the fill bytes
  // behind the pixels zero, before the bitmap is read. For a bitmap filled
  // whole at once, where zeroing it first would touch every page twice.
  bool createUnset(int32_t width, int32_t height, int32_t bitsPerPixel);

  // As create, but the rows are the bytes of *storage from `offset` on,
  // which the bitmap takes over (leaving *storage empty): for an image read
  // into memory whose rows lie there already `pitch` bytes apart. False,
  // and *storage left as it was, where they do not: another depth or size
  // than create takes, or fewer bytes than height x pitch behind `offset`.
  // The bytes behind each row's pixels must be zero already.
  bool adopt(int32_t width, int32_t height, int32_t bitsPerPixel,
             std::vector<unsigned char>* storage, size_t offset);

  // As create, but the rows are those at `rows`, `pitch` bytes apart, which
  // the bitmap reads and does not own or write: for an image whose rows lie
  // in memory already, such as a mapped file. They must outlive the bitmap,
  // and nothing may write through row(). The pitch must hold the file's
  // even row stride (raster/rows.h), so that hostCopyRow can hand the saver
  // a whole file row: false, nothing changed, where it does not, and for
  // another depth or size than create takes.
  bool borrow(int32_t width, int32_t height, int32_t bitsPerPixel, const unsigned char* rows,
              int32_t pitch);

  // The pitch create gives rows of width pixels at bitsPerPixel (1, 4, 8,
  // 24 or 32; width at most kMaxDimension).
  static int32_t pitchFor(int32_t bitsPerPixel, int32_t width);

  // The record handed to the module. Its address stays fixed.
  FltBitmap* record() { return &record_; }
  const FltBitmap* record() const { return &record_; }

  int32_t width() const { return record_.width; }
  int32_t height() const { return record_.height; }
  int32_t bitsPerPixel() const { return record_.bitsPerPixel; }
  int32_t colorCount() const { return record_.colorCount; }
  int32_t colorOrder() const { return record_.colorOrder; }
  int32_t pitch() const { return pitch_; }
  // Whether the bitmap has rows of its own, which may be written (not
  // borrowed).
  bool rowsWritable() const {
    return borrowed_ == nullptr && (unset_ != nullptr || !pixels_.empty()) && record_.height > 0;
  }

  unsigned char* row(int32_t y) { return base() + static_cast<size_t>(y) * pitch_; }
  const unsigned char* row(int32_t y) const { return base() + static_cast<size_t>(y) * pitch_; }

  // The 256-entry palette; entries at and beyond colorCount are zero unless
  // set.
  FltPaletteEntry* palette() { return palette_.data(); }
  const FltPaletteEntry* palette() const { return palette_.data(); }
  // Copies `count` colours (at most 256) in and sets colorCount to count.
  void setPalette(const Rgb* colours, int32_t count);
  Rgb colour(int32_t index) const;

 private:
  void setUpRecord(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rows);
  unsigned char* base() const {
    return borrowed_ != nullptr ? const_cast<unsigned char*>(borrowed_)
           : unset_ != nullptr  ? unset_.get()
                                : const_cast<unsigned char*>(pixels_.data()) + offset_;
  }

  FltBitmap record_;
  int32_t pitch_ = 0;
  size_t offset_ = 0;                        // where row 0 starts in pixels_
  const unsigned char* borrowed_ = nullptr;  // the rows, when borrowed
  std::vector<unsigned char> pixels_;
  std::unique_ptr<unsigned char[]> unset_;  // the rows, when created unset
  std::vector<FltPaletteEntry> palette_;
};

}  // namespace refhost

#endif  // RASFLT_REFHOST_BITMAP_H
