// SPDX-License-Identifier: MIT
#include "refhost/bitmap.h"

#include <string.h>

#include <new>

#include "rasflt/hostkern.h"
#include "raster/rows.h"

namespace refhost {

// Keeps a host record attached to one of three row stores: a vector that is zeroed or adopted, an
// array left unset, or rows borrowed from elsewhere. Each set-up method checks the size and depth
// first, so a refused call changes nothing, then drops the other stores, sets the pitch and
// offset, and calls setUpRecord last. That order matters because base() picks the store from those
// members. Set-up also clears the palette, so setPalette comes after it.
Bitmap::Bitmap() : palette_(HOST_PALETTE_SIZE) {
  memset(&record_, 0, sizeof record_);
  memset(palette_.data(), 0, palette_.size() * sizeof palette_[0]);
}

int32_t Bitmap::pitchFor(int32_t bitsPerPixel, int32_t width) {
  // 16 bits has no row layout in the file, so rowBytesFor would give 0 for it.
  const int64_t bytes = bitsPerPixel == 16
                            ? 2 * static_cast<int64_t>(width)
                            : static_cast<int64_t>(rasflt::rowBytesFor(bitsPerPixel, width));
  // A 1-bit row of 33 pixels takes 5 bytes and gets a pitch of 8.
  return static_cast<int32_t>((bytes + 3) / 4 * 4);  // at most 262140: fits in 32 bits
}

namespace {

// The bytes of `rows` rows of the pitch create gives: false where the size
// is refused or does not fit in memory (65535 rows of 262140 bytes is about
// 16 GiB, more than size_t holds on a 32-bit system).
bool pixelBytes(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rows, size_t* bytes) {
  // Must come before pitchFor: the bounds keep its 32-bit result in range, and a negative height
  // would turn into a huge row count in the unsigned product below.
  if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) return false;
  if (bitsPerPixel != 16 && !rasflt::hasRowLayout(bitsPerPixel)) return false;
  const uint64_t total =
      static_cast<uint64_t>(Bitmap::pitchFor(bitsPerPixel, width)) * static_cast<uint64_t>(rows);
  // A vector of bytes commonly holds no more than this; a larger request would throw length_error,
  // which create does not catch.
  if (total > static_cast<uint64_t>(SIZE_MAX / 2)) return false;
  *bytes = static_cast<size_t>(total);
  return true;
}

}  // namespace

bool Bitmap::create(int32_t width, int32_t height, int32_t bitsPerPixel, bool withPixels) {
  const int32_t rows = withPixels ? height : 0;
  size_t total = 0;
  if (!pixelBytes(width, height, bitsPerPixel, rows, &total)) return false;
  // Filled aside and swapped in only once the allocation has succeeded, so the old rows survive a
  // failure.
  std::vector<unsigned char> pixels;
  try {
    pixels.assign(total, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  pixels_.swap(pixels);
  unset_.reset();
  pitch_ = pitchFor(bitsPerPixel, width);
  offset_ = 0;
  borrowed_ = nullptr;
  setUpRecord(width, height, bitsPerPixel, rows);
  return true;
}

bool Bitmap::createUnset(int32_t width, int32_t height, int32_t bitsPerPixel) {
  size_t total = 0;
  if (!pixelBytes(width, height, bitsPerPixel, height, &total)) return false;
  // Without an initialiser new[] leaves the bytes unset, and nothrow reports a failure as null
  // instead of an exception.
  std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[total == 0 ? 1 : total]);
  if (pixels == nullptr) return false;
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<unsigned char>().swap(pixels_);
  unset_ = std::move(pixels);
  pitch_ = pitchFor(bitsPerPixel, width);
  offset_ = 0;
  borrowed_ = nullptr;
  setUpRecord(width, height, bitsPerPixel, height);
  return true;
}

bool Bitmap::adopt(int32_t width, int32_t height, int32_t bitsPerPixel,
                   std::vector<unsigned char>* storage, size_t offset) {
  if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) return false;
  if (!rasflt::hasRowLayout(bitsPerPixel) || offset > storage->size()) return false;
  const int32_t pitch = pitchFor(bitsPerPixel, width);
  // The offset was checked against the size above, so the subtraction cannot wrap. An 8-bit image
  // of 10 x 3 has a pitch of 12 and needs 36 bytes behind the offset.
  if (static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height) > storage->size() - offset)
    return false;
  pixels_.swap(*storage);
  // After the first swap *storage holds the bitmap's former pixels; this frees them and leaves it
  // empty.
  std::vector<unsigned char>().swap(*storage);
  unset_.reset();
  pitch_ = pitch;
  offset_ = offset;
  borrowed_ = nullptr;
  setUpRecord(width, height, bitsPerPixel, height);
  return true;
}

bool Bitmap::borrow(int32_t width, int32_t height, int32_t bitsPerPixel, const unsigned char* rows,
                    int32_t pitch) {
  if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) return false;
  // The pitch need not be a multiple of four here. At 24 bits and width 3 a row has 9 pixel bytes
  // and an even stride of 10, so a pitch of 10 is taken and 9 is refused.
  if (!rasflt::hasRowLayout(bitsPerPixel) || rows == nullptr || pitch < 0 ||
      static_cast<uint64_t>(pitch) < rasflt::rowStrideFor(bitsPerPixel, width))
    return false;
  std::vector<unsigned char>().swap(pixels_);
  unset_.reset();
  pitch_ = pitch;
  offset_ = 0;
  borrowed_ = rows;
  setUpRecord(width, height, bitsPerPixel, height);
  return true;
}

void Bitmap::setUpRecord(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rows) {
  memset(&record_, 0, sizeof record_);
  record_.width = width;
  record_.height = height;
  record_.bitsPerPixel = bitsPerPixel;
  record_.colorCount = 0;
  record_.orientation = FLT_ORIENT_TOP_DOWN;
  record_.colorOrder = FLT_ORDER_BGR;
  memset(palette_.data(), 0, palette_.size() * sizeof palette_[0]);
  // Null is attached where there are no rows to point at: a record set up without pixels, a height
  // of 0, or an empty vector, as a width of 0 gives.
  hostBitmapAttach(&record_,
                   rows == 0 || (borrowed_ == nullptr && unset_ == nullptr && pixels_.empty())
                       ? nullptr
                       : base(),
                   pitch_, rows, palette_.data());
}

void Bitmap::setPalette(const Rgb* colours, int32_t count) {
  if (count < 0) count = 0;
  if (count > HOST_PALETTE_SIZE) count = HOST_PALETTE_SIZE;
  // Clears all entries first, so colours of a longer earlier palette do not linger beyond the new
  // count.
  memset(palette_.data(), 0, palette_.size() * sizeof palette_[0]);
  for (int32_t i = 0; i < count; ++i) {
    palette_[i].blue = colours[i].b;
    palette_[i].green = colours[i].g;
    palette_[i].red = colours[i].r;
    palette_[i].reserved = 0;
  }
  record_.colorCount = count;
}

Rgb Bitmap::colour(int32_t index) const {
  // The bound is the palette's size, not colorCount: an index between the two gives whatever the
  // entry holds, black unless it was set.
  if (index < 0 || index >= HOST_PALETTE_SIZE) return Rgb{0, 0, 0};
  const FltPaletteEntry& e = palette_[index];
  return Rgb{e.red, e.green, e.blue};
}

}  // namespace refhost
