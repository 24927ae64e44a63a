// SPDX-License-Identifier: MIT
#include "raster/colour_map.h"

#include <stddef.h>

#include "raster/header.h"

namespace rasflt {
namespace {

// Clears the reserved byte too, so an entry that is set holds no leftover data.
void setColour(Palette* palette, uint32_t i, unsigned char red, unsigned char green,
               unsigned char blue) {
  palette->entries[i].blue = blue;
  palette->entries[i].green = green;
  palette->entries[i].red = red;
  palette->entries[i].reserved = 0;
}

// Entry k gets step * k cut to a byte, so step * (count - 1) must stay within 255 or the ramp
// wraps.
void setGreys(Palette* palette, uint32_t count, uint32_t step) {
  for (uint32_t k = 0; k < count; ++k) {
    const unsigned char grey = static_cast<unsigned char>(step * k);
    setColour(palette, k, grey, grey, grey);
  }
  palette->count = count;
}

}  // namespace

// Writes only the entries below the count it sets; a depth other than 1 or 8 gives a count of 0
// and leaves the entries untouched.
void builtInPalette(uint32_t mapType, int32_t depth, Palette* palette) {
  const bool raw = mapType == kMapRaw;
  if (depth == 1) {
    if (raw) {
      setColour(palette, 0, 0, 1, 2);
      setColour(palette, 1, 3, 4, 5);
    } else {
      setColour(palette, 0, 255, 255, 255);
      setColour(palette, 1, 0, 0, 0);
    }
    palette->count = 2;
  } else if (depth == 8) {
    // The raw ramp has 16 greys: 17 * 15 = 255, so it runs from black to full white.
    if (raw)
      setGreys(palette, 16, 17);
    else
      setGreys(palette, kPaletteSize, 1);
  } else {
    palette->count = 0;
  }
}

void paletteFromPlanarMap(const unsigned char* map, uint32_t plane, uint32_t colours,
                          Palette* palette) {
  // Only the count is cut; plane goes on unchanged, as it describes the layout of the map.
  if (colours > kPaletteSize) colours = kPaletteSize;
  for (uint32_t i = 0; i < colours; ++i) {
    const MapColour c = planarMapColour(map, plane, i);
    setColour(palette, i, c.red, c.green, c.blue);
  }
  palette->count = colours;
}

// Needs 3 * colours bytes at map and as many entries in the block; neither is checked here.
void planarMapFromPalette(const FltPaletteBlock* block, uint32_t colours, unsigned char* map) {
  if (colours == 0) return;  // the block may be null then
  const unsigned char* entries =
      reinterpret_cast<const unsigned char*>(block) + offsetof(FltPaletteBlock, entries);
  for (uint32_t i = 0; i < colours; ++i) {
    const unsigned char* entry = entries + 4 * static_cast<size_t>(i);
    // Entries hold blue first, the map red first: with 2 colours, entry 1 goes to map[1], map[3]
    // and map[5].
    map[i] = entry[2];
    map[colours + i] = entry[1];
    map[2 * colours + i] = entry[0];
  }
}

}  // namespace rasflt
