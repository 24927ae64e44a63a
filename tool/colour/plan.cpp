// SPDX-License-Identifier: MIT
// The colour plan of an encode: the depth, the way and the palette.
#include "tool/colour/plan.h"

#include <utility>

namespace rastool {

using refhost::Rgb;

namespace {

uint32_t distanceSquared(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

// The own colours' palette order: from the darkest, each next the nearest
// (in RGB) of those left, the first seen of equals. A file is the same image
// in any order, but an indexed PNG made of it filters each index against its
// neighbours: in order of first appearance the rings sample, decoded to PPM
// and encoded again, decoded to an indexed PNG of 11,809 bytes, three times
// the 3,445 of the sample's own ramp of a map; walked, 3,621. 256 colours
// take 33,000 comparisons.
std::vector<size_t> walkOrder(const std::vector<Rgb>& colours) {
  std::vector<size_t> order;
  std::vector<bool> taken(colours.size(), false);
  size_t at = 0;
  for (size_t i = 1; i < colours.size(); ++i)
    if (refhost::luminanceMilli(colours[i]) < refhost::luminanceMilli(colours[at])) at = i;
  while (!colours.empty()) {
    order.push_back(at);
    taken[at] = true;
    if (order.size() == colours.size()) break;
    size_t next = colours.size();
    for (size_t i = 0; i < colours.size(); ++i) {
      if (taken[i]) continue;
      if (next == colours.size() ||
          distanceSquared(colours[i], colours[at]) < distanceSquared(colours[next], colours[at]))
        next = i;
    }
    at = next;
  }
  return order;
}

}  // namespace

ColourPlan planColours(const std::vector<Rgb>& own, bool fewColours, int32_t depth) {
  const Rgb white{255, 255, 255}, black{0, 0, 0};
  bool blackAndWhite = fewColours;
  for (const Rgb& c : own) blackAndWhite = blackAndWhite && (c == black || c == white);
  ColourPlan plan;
  plan.asked = depth != 0;
  plan.depth = depth != 0 ? depth : blackAndWhite ? 1 : fewColours ? 8 : 24;
  if (plan.depth > 8) return plan;
  if (plan.depth == 1 && blackAndWhite) {
    plan.way = ColourWay::kTwoLevel;
    plan.palette = {white, black};
    for (size_t i = 0; i < own.size(); ++i) plan.to[i] = own[i] == black ? 1 : 0;
    return plan;
  }
  if (fewColours && own.size() <= (size_t{1} << plan.depth)) {
    plan.way = ColourWay::kOwn;
    plan.palette = own;
    for (size_t i = 0; i < own.size(); ++i) plan.to[i] = static_cast<uint8_t>(i);
    if (plan.depth > 1) {
      const std::vector<size_t> order = walkOrder(own);
      for (size_t i = 0; i < order.size(); ++i) {
        plan.palette[i] = own[order[i]];
        plan.to[order[i]] = static_cast<uint8_t>(i);
      }
    }
    if (plan.depth == 1 && own.size() == 2 &&
        refhost::luminanceMilli(own[0]) < refhost::luminanceMilli(own[1])) {
      std::swap(plan.palette[0], plan.palette[1]);
      plan.to[0] = 1;
      plan.to[1] = 0;
    }
    // A 1-bit map of one entry is refused by netpbm and GraphicsMagick; with
    // black or white beside the colour, ImageMagick and GraphicsMagick show
    // that other entry. The colour twice netpbm, ImageMagick,
    // GraphicsMagick and FFmpeg read as meant (Pillow reads no 1-bit file
    // with a map).
    if (plan.depth == 1 && own.size() == 1) plan.palette.push_back(own[0]);
    return plan;
  }
  if (plan.depth == 1) {
    plan.way = ColourWay::kDithered;
    plan.palette = {white, black};
  } else {
    plan.way = ColourWay::kQuantised;
  }
  return plan;
}

std::string planWords(const ColourPlan& plan, const char* quantiser, bool rle) {
  const std::string colours =
      std::to_string(plan.palette.size()) + (plan.palette.size() == 1 ? " colour" : " colours");
  std::string words = std::to_string(plan.depth) + (plan.depth == 1 ? " bit" : " bits") +
                      " per pixel (" + (plan.asked ? "asked for" : "chosen") + "), ";
  switch (plan.way) {
    case ColourWay::kDirect: words += "direct colour, "; break;
    case ColourWay::kTwoLevel:
    case ColourWay::kOwn: words += colours + " (the image's own), "; break;
    case ColourWay::kDithered:
      words += "2 colours (dithered to black and white, Floyd-Steinberg), ";
      break;
    case ColourWay::kQuantised: words += colours + " (quantised with " + quantiser + "), "; break;
  }
  return words + (rle ? "byte-encoded (type 2)" : "plain (type 1)");
}

}  // namespace rastool
