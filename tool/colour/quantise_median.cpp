// SPDX-License-Identifier: MIT
// Quantising with the built-in median cut: every build, and the only one without libimagequant.
#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "refhost/colour.h"
#include "tool/colour/quantise.h"
#include "tool/platform/failure.h"

namespace rastool {
namespace {

using refhost::Rgb;

// One distinct colour and the number of pixels that have it, which is its weight in the median and
// in the averages.
struct Entry {
  Rgb colour;
  uint32_t count;
};

// Median cut over the histogram: split the box with the widest channel
// range at its pixel-weighted median until there are enough boxes.
std::vector<Rgb> cutBoxes(std::vector<Entry> entries, int colours) {
  struct Box {
    size_t begin, end;
  };
  std::vector<Box> boxes{{0, entries.size()}};
  const auto channel = [](const Rgb& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : c.b; };
  while (static_cast<int>(boxes.size()) < colours) {
    int bestBox = -1, bestChannel = 0, bestRange = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].end - boxes[b].begin < 2) continue;
      for (int k = 0; k < 3; ++k) {
        int lo = 255, hi = 0;
        for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
          lo = std::min<int>(lo, channel(entries[i].colour, k));
          hi = std::max<int>(hi, channel(entries[i].colour, k));
        }
        if (hi - lo > bestRange) {
          bestRange = hi - lo;
          bestBox = static_cast<int>(b);
          bestChannel = k;
        }
      }
    }
    if (bestBox < 0) break;
    Box box = boxes[bestBox];
    std::sort(entries.begin() + box.begin, entries.begin() + box.end,
              [&](const Entry& a, const Entry& b) {
                return channel(a.colour, bestChannel) < channel(b.colour, bestChannel);
              });
    uint64_t total = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
    uint64_t running = 0;
    size_t split = box.begin + 1;
    for (size_t i = box.begin; i < box.end - 1; ++i) {
      running += entries[i].count;
      split = i + 1;
      if (2 * running >= total) break;
    }
    boxes[bestBox] = Box{box.begin, split};
    boxes.push_back(Box{split, box.end});
  }
  std::vector<Rgb> palette;
  for (const Box& box : boxes) {
    uint64_t r = 0, g = 0, b = 0, n = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
      r += static_cast<uint64_t>(entries[i].colour.r) * entries[i].count;
      g += static_cast<uint64_t>(entries[i].colour.g) * entries[i].count;
      b += static_cast<uint64_t>(entries[i].colour.b) * entries[i].count;
      n += entries[i].count;
    }
    if (n == 0) continue;
    palette.push_back(Rgb{static_cast<uint8_t>((r + n / 2) / n),
                          static_cast<uint8_t>((g + n / 2) / n),
                          static_cast<uint8_t>((b + n / 2) / n)});
  }
  return palette;
}

// The palette by median cut, and each pixel's nearest entry in it.
void cutAndMap(const Image& image, int colours, IndexedImage* out) {
  std::unordered_map<uint32_t, uint32_t> histogram;
  for (const Rgb& c : image.pixels) ++histogram[refhost::colourKey(c)];
  std::vector<Entry> entries;
  entries.reserve(histogram.size());
  for (const auto& h : histogram) {
    entries.push_back(Entry{Rgb{static_cast<uint8_t>(h.first >> 16),
                                static_cast<uint8_t>(h.first >> 8), static_cast<uint8_t>(h.first)},
                            h.second});
  }
  out->palette = cutBoxes(entries, colours);
  std::unordered_map<uint32_t, uint8_t> nearest;
  out->indices.assign(image.pixels.size(), 0);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const Rgb c = image.pixels[i];
    auto found = nearest.find(refhost::colourKey(c));
    if (found == nearest.end()) {
      const uint32_t best = refhost::nearestIndex(out->palette.data(), out->palette.size(), c);
      found = nearest.emplace(refhost::colourKey(c), static_cast<uint8_t>(best)).first;
    }
    out->indices[i] = found->second;
  }
}

}  // namespace

bool medianCut(const Image& image, int colours, IndexedImage* out, std::string* why) {
  try {
    cutAndMap(image, colours, out);
    return true;
  } catch (const std::bad_alloc&) {
    return failWith(why, "not enough memory to quantise");
  }
}

#if !defined(RASFLT_WITH_IMAGEQUANT)
bool quantise(const Image& image, int colours, IndexedImage* out, std::string* why) {
  return medianCut(image, colours, out, why);
}

const char* quantiserName() { return "built-in median cut"; }
#endif

}  // namespace rastool
