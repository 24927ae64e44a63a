// SPDX-License-Identifier: MIT
// How an encode puts an image's colours into the file, decided once from
// the image's own colours and the depth asked for.
#ifndef RASFLT_TOOL_COLOUR_PLAN_H
#define RASFLT_TOOL_COLOUR_PLAN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "refhost/colour.h"

namespace rastool {

enum class ColourWay {
  kDirect,     // 24 or 32 bits: every pixel's colour as it is
  kTwoLevel,   // 1 bit, black and white as a file without a colour map has
               // them: white index 0, black index 1
  kOwn,        // the image's own colours as the palette
  kDithered,   // 1 bit: dithered to black and white (colour/dither.h)
  kQuantised,  // 4 or 8 bits: quantised (colour/quantise.h)
};

struct ColourPlan {
  int32_t depth = 0;   // bits per pixel of the file
  bool asked = false;  // depth asked for rather than chosen
  ColourWay way = ColourWay::kDirect;
  // The file's colours at 8 bits or fewer; for kQuantised the quantiser
  // fills it.
  std::vector<refhost::Rgb> palette;
  // kTwoLevel and kOwn: the palette index of the image's own colour i.
  uint8_t to[256] = {};
};

// The plan for an image whose distinct colours are `own` in order of first
// appearance, all of them when `fewColours` (at most 256), and a depth asked
// for of `depth` (0 to choose). The depth chosen is the one every common
// reader opens: 1 bit for an image only black and white, 8 bits for any
// other of at most 256 colours, 24 bits otherwise (4-bit files only when
// asked for: several common readers refuse them). At 4 and 8 bits the own
// colours go into the palette like next to like (from the darkest, each
// followed by the nearest left), so that neighbouring pixels of smooth
// images get neighbouring indices. At 1 bit two colours go
// the lighter first, as index 0 is white in a file without a map, and one
// colour other than black or white is written twice: readers refuse a
// 1-bit file whose map holds one entry.
ColourPlan planColours(const std::vector<refhost::Rgb>& own, bool fewColours, int32_t depth);

// The plan in words for -v: "8 bits per pixel (chosen), 200 colours (the
// image's own), plain (type 1)". `quantiser` names the quantiser.
std::string planWords(const ColourPlan& plan, const char* quantiser, bool rle);

}  // namespace rastool

#endif  // RASFLT_TOOL_COLOUR_PLAN_H
