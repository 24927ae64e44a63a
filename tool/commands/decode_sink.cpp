#include "tool/commands/decode_sink.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "raster/rows.h"

namespace rastool {

bool DecodeSink::begin(const refhost::ImageLayout& layout) {
  layout_ = layout;
  rowBytes_ = rasflt::rowBytesFor(layout.bitsPerPixel, layout.width);
  stride_ = rasflt::rowStrideFor(layout.bitsPerPixel, layout.width);
  scratch_.clear();
  heldRows_ = 0;
  const bool direct32 = layout.bitsPerPixel == 32;
  if (direct32 && pad_ == refhost::PadPlace::kAuto) {
    holding_ = true;
    return true;
  }
  return start(direct32 && pad_ == refhost::PadPlace::kLast);
}

bool DecodeSink::start(bool padLast) {
  holding_ = false;
  layout_.padLast = padLast;
  if (!inner_->begin(layout_)) return false;
  for (int32_t y = 0; y < heldRows_; ++y) {
    if (!inner_->row(y, held_.get() + static_cast<size_t>(y) * rowBytes_)) return false;
  }
  held_.reset();
  heldRows_ = 0;
  return true;
}

uint64_t DecodeSink::presentIn(int32_t index) const {
  const uint64_t at = static_cast<uint64_t>(index) * stride_;
  if (present_ <= at) return 0;
  return present_ - at < rowBytes_ ? present_ - at : rowBytes_;
}

const unsigned char* DecodeSink::filled(int32_t index, const unsigned char* data) {
  const uint64_t present = presentIn(index);
  if (present == rowBytes_) return data;
  scratch_.assign(static_cast<size_t>(stride_), 0);
  memcpy(scratch_.data(), data, static_cast<size_t>(present));
  return scratch_.data();
}

bool DecodeSink::row(int32_t index, const unsigned char* data) {
  data = filled(index, data);
  if (!holding_) return inner_->row(index, data);
  scan_.add(data, static_cast<size_t>(presentIn(index) / 4));
  if (scan_.settled()) return start(false) && inner_->row(index, data);
  if (held_ == nullptr) {
    const uint64_t bytes = rowBytes_ * static_cast<uint64_t>(layout_.height);
    held_.reset(bytes <= SIZE_MAX ? new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]
                                  : nullptr);
    if (held_ == nullptr) {
      error_ = "not enough memory to tell where the pad byte of its pixels is (use --pad)";
      return false;
    }
  }
  // The loader hands the rows top row first, one each.
  memcpy(held_.get() + static_cast<size_t>(heldRows_) * rowBytes_, data,
         static_cast<size_t>(rowBytes_));
  ++heldRows_;
  return true;
}

bool DecodeSink::finish() {
  if (!holding_) return true;
  return start(scan_.padLast());
}

bool PaddedReading::begin(const refhost::ImageLayout& layout) {
  rowBytes_ = rasflt::rowBytesFor(layout.bitsPerPixel, layout.width);
  stride_ = rasflt::rowStrideFor(layout.bitsPerPixel, layout.width);
  height_ = layout.height;
  return inner_->begin(layout);
}

// Hands on every row that lies whole before `end` bytes of the pixel data,
// zeros past what bytes_ holds, and drops the bytes no later row needs.
bool PaddedReading::handOn(uint64_t end) {
  std::vector<unsigned char> row(static_cast<size_t>(stride_), 0);
  for (; next_ < height_; ++next_) {
    const uint64_t at = static_cast<uint64_t>(next_) * stride_;
    if (at + rowBytes_ > end) break;
    const uint64_t held = base_ + bytes_.size();
    std::fill(row.begin(), row.end(), 0);
    if (held > at) {
      const uint64_t n = held - at < rowBytes_ ? held - at : rowBytes_;
      memcpy(row.data(), bytes_.data() + (at - base_), static_cast<size_t>(n));
    }
    if (!inner_->row(next_, row.data())) return false;
  }
  const uint64_t keep = static_cast<uint64_t>(next_) * stride_;
  if (keep > base_) {
    const uint64_t drop = keep - base_ < bytes_.size() ? keep - base_ : bytes_.size();
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(drop));
    base_ += drop;
  }
  return true;
}

bool PaddedReading::row(int32_t /*index*/, const unsigned char* data) {
  // The loader hands the rows top row first, one each.
  bytes_.insert(bytes_.end(), data, data + rowBytes_);
  return handOn(base_ + bytes_.size());
}

bool PaddedReading::finish() { return handOn(UINT64_MAX); }

}  // namespace rastool
