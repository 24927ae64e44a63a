// SPDX-License-Identifier: MIT
// The colour plan of an encode: the depth, the way and the palette.
#include "tool/colour/plan.h"

#include <utility>

namespace rastool {

using refhost::Rgb;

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
