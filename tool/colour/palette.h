// SPDX-License-Identifier: MIT
// An image's own colours: numbered in order of first appearance, at most 256.
#ifndef RASFLT_TOOL_COLOUR_PALETTE_H
#define RASFLT_TOOL_COLOUR_PALETTE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "refhost/colour.h"
#include "tool/images/image_io.h"

namespace rastool {

// An image as palette indices, one byte a pixel.
struct IndexedImage {
  std::vector<refhost::Rgb> palette;
  std::vector<uint8_t> indices;  // width x height
};

// Colours numbered in order of first appearance, at most 256, in an
// open-addressing table of twice 256 slots. A colour like the one asked for
// before it (most pixels of a chart or a page) takes no look-up.
class ColourNumbers {
 public:
  ColourNumbers();
  // The number of colour `key` (refhost::colourKey), numbered now when it is
  // new and fewer than `limit` (at most 256) colours are held; -1 when it is
  // new and `limit` are.
  int32_t numberOf(uint32_t key, size_t limit) {
    if (key == lastKey_) return lastNumber_;
    uint32_t slot = (key * 2654435761u) >> 23;  // the top 9 bits
    while (keys_[slot] != key && keys_[slot] != kEmpty) slot = (slot + 1) & (kSlots - 1);
    if (keys_[slot] == kEmpty) {
      if (colours_.size() >= limit) return -1;
      keys_[slot] = key;
      numbers_[slot] = static_cast<uint8_t>(colours_.size());
      colours_.push_back(refhost::Rgb{static_cast<uint8_t>(key >> 16),
                                      static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)});
    }
    lastKey_ = key;
    lastNumber_ = numbers_[slot];
    return lastNumber_;
  }
  // The colours numbered so far, in their order.
  const std::vector<refhost::Rgb>& colours() const { return colours_; }

 private:
  static constexpr uint32_t kSlots = 512;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  uint32_t keys_[kSlots];
  uint8_t numbers_[kSlots];
  uint32_t lastKey_ = kEmpty;
  int32_t lastNumber_ = 0;
  std::vector<refhost::Rgb> colours_;
};

// The image's distinct colours in order of first appearance into *own, when
// there are at most 256; false (and *own incomplete) when there are more.
bool ownColours(const Image& image, std::vector<refhost::Rgb>* own);

}  // namespace rastool

#endif  // RASFLT_TOOL_COLOUR_PALETTE_H
