// SPDX-License-Identifier: MIT
// The row sinks between a decode's load and its writer.
#include "tool/commands/decode_sink.h"

#include <string.h>

#include <algorithm>

#include "raster/rows.h"

namespace rastool {

bool DecodeSink::begin(const refhost::ImageLayout& layout) {
  layout_ = layout;
  // Cleared for other depths, so padLast() can be false though the caller asked for true.
  layout_.padLast = padLast_ && layout.bitsPerPixel == 32;
  rowBytes_ = rasflt::rowBytesFor(layout.bitsPerPixel, layout.width);
  if (stride_ == 0) stride_ = rasflt::evenRowStride(rowBytes_);
  return inner_->begin(layout_);
}

// With 25 bytes present, stride 10 and rows of 9, row 1 has all 9, row 2 has 5 and row 3 none.
// Comparing before subtracting keeps the unsigned difference from wrapping.
uint64_t DecodeSink::presentIn(int32_t index) const {
  const uint64_t at = static_cast<uint64_t>(index) * stride_;
  if (present_ <= at) return 0;
  return present_ - at < rowBytes_ ? present_ - at : rowBytes_;
}

// A pointer into scratch_ holds only until the next incomplete row, which overwrites it.
const unsigned char* DecodeSink::filled(int32_t index, const unsigned char* data) {
  const uint64_t present = presentIn(index);
  if (present == rowBytes_) return data;
  scratch_.assign(static_cast<size_t>(rasflt::evenRowStride(rowBytes_)), 0);
  memcpy(scratch_.data(), data, static_cast<size_t>(present));
  return scratch_.data();
}

bool DecodeSink::row(int32_t index, const unsigned char* data) {
  return inner_->row(index, filled(index, data));
}

bool FileRows::begin(const refhost::ImageLayout& layout) {
  rowBytes_ = rasflt::rowBytesFor(layout.bitsPerPixel, layout.width);
  row_.assign(static_cast<size_t>(rasflt::evenRowStride(rowBytes_)), 0);
  refhost::ImageLayout whole = layout;
  // The loader's layout may count fewer rows than the image has; the sinks after this one must see
  // the full height.
  whole.height = height_;
  return inner_->begin(whole);
}

// Hands on every row that lies whole before `end` bytes of the pixel data,
// zeros past what bytes_ holds, and drops the bytes no later row needs.
bool FileRows::handOn(uint64_t end) {
  // With from_ 9, to_ 10 and rows of 9 bytes, row 1 needs bytes 10 to 18. Two loaded rows end at
  // 18, so it waits for the third.
  for (; next_ < height_; ++next_) {
    const uint64_t at = static_cast<uint64_t>(next_) * to_;
    if (at + rowBytes_ > end) break;
    const uint64_t held = base_ + bytes_.size();
    std::fill(row_.begin(), row_.end(), 0);
    if (held > at) {
      const uint64_t n = held - at < rowBytes_ ? held - at : rowBytes_;
      // base_ never passes the start of row next_, so this offset cannot be negative.
      memcpy(row_.data(), bytes_.data() + (at - base_), static_cast<size_t>(n));
    }
    if (!inner_->row(next_, row_.data())) return false;
  }
  const uint64_t keep = static_cast<uint64_t>(next_) * to_;
  if (keep > base_) {
    // Capped at what is held, so base_ plus the size stays the offset of the next byte to arrive.
    const uint64_t drop = keep - base_ < bytes_.size() ? keep - base_ : bytes_.size();
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(drop));
    base_ += drop;
  }
  return true;
}

bool FileRows::row(int32_t /*index*/, const unsigned char* data) {
  // The loader hands the rows top row first, one each.
  bytes_.insert(bytes_.end(), data, data + from_);
  return handOn(base_ + bytes_.size());
}

// The unlimited end releases every remaining row, zero-filled where bytes are missing.
bool FileRows::end() { return handOn(UINT64_MAX) && inner_->end(); }

PlannedRows::PlannedRows(refhost::RowSink* inner, const RasterFacts& facts, const LoadPlan& plan,
                         const FltFormatInfo& probed, bool padLast)
    : decoded_(inner, padLast, plan.present, plan.stride),
      rows_(&decoded_, facts.rowStride, plan.stride != 0 ? plan.stride : facts.rowStride,
            probed.height),
      loaded_(probed) {
  if (plan.loadRows < static_cast<uint32_t>(probed.height))
    loaded_.height = static_cast<int32_t>(plan.loadRows);
  // Needs the height set just above. A plan stride of 0 means the file's own, so then only a
  // reduced height brings FileRows in.
  laidOut_ =
      (plan.stride != 0 && plan.stride != facts.rowStride) || loaded_.height != probed.height;
}

}  // namespace rastool
