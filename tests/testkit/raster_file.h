// SPDX-License-Identifier: MIT
// Builds raster files in code, one named header field per call.
#ifndef RASFLT_TESTKIT_RASTER_FILE_H
#define RASFLT_TESTKIT_RASTER_FILE_H

#include <stdint.h>

#include <vector>

namespace testkit {

class RasterFile {
 public:
  // Each setter stores the whole 32-bit field, big-endian.
  RasterFile& magic(uint32_t v) { return field(0, v); }
  RasterFile& width(uint32_t v) { return field(4, v); }
  RasterFile& height(uint32_t v) { return field(8, v); }
  RasterFile& depth(uint32_t v) { return field(12, v); }
  RasterFile& length(uint32_t v) { return field(16, v); }
  RasterFile& type(uint32_t v) { return field(20, v); }
  RasterFile& mapType(uint32_t v) { return field(24, v); }
  RasterFile& mapLength(uint32_t v) { return field(28, v); }
  // The colour map bytes (does not set mapLength).
  RasterFile& map(std::vector<unsigned char> bytes) {
    map_ = std::move(bytes);
    return *this;
  }
  // The pixel data (or the encoded stream) after the map.
  RasterFile& data(std::vector<unsigned char> bytes) {
    data_ = std::move(bytes);
    return *this;
  }

  std::vector<unsigned char> bytes() const {
    std::vector<unsigned char> out(header_, header_ + 32);
    out.insert(out.end(), map_.begin(), map_.end());
    out.insert(out.end(), data_.begin(), data_.end());
    return out;
  }

 private:
  RasterFile& field(int at, uint32_t v) {
    header_[at] = static_cast<unsigned char>(v >> 24);
    header_[at + 1] = static_cast<unsigned char>(v >> 16);
    header_[at + 2] = static_cast<unsigned char>(v >> 8);
    header_[at + 3] = static_cast<unsigned char>(v);
    return *this;
  }

  unsigned char header_[32] = {0x59, 0xA6, 0x6A, 0x95};
  std::vector<unsigned char> map_;
  std::vector<unsigned char> data_;
};

}  // namespace testkit

#endif  // RASFLT_TESTKIT_RASTER_FILE_H
