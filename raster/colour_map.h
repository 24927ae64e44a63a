// SPDX-License-Identifier: MIT
// The colour map of a raster file and the palettes the loader hands a host.
//
// A map of type RMT_EQUAL_RGB (1) is planar: ras_maplength / 3 reds, then as
// many greens, then as many blues; one or two bytes beyond three planes take
// no part. A file with no map, or a map of another type, stands for a
// built-in palette chosen by its depth.
//
// Nothing in raster/ allocates, calls the host kernel or the platform.
#ifndef RASFLT_RASTER_COLOUR_MAP_H
#define RASFLT_RASTER_COLOUR_MAP_H

#include <stdint.h>

#include "rasflt/rasflt.h"

namespace rasflt {

// A host bitmap of 8 bits per pixel holds 256 colours, so a palette taken
// from a file keeps at most that many; the colours of a longer map beyond
// the 256th of each plane are not used.
constexpr uint32_t kPaletteSize = 256;

// The palette handed to hostSetPalette: entries 0 to count - 1 are set, and
// the whole array goes to the host with the count.
struct Palette {
  FltPaletteEntry entries[kPaletteSize];
  uint32_t count;
};

// One colour of a planar map.
struct MapColour {
  unsigned char red;
  unsigned char green;
  unsigned char blue;
};

// Colour i of a planar map whose planes lie `plane` bytes apart at `map`:
// red map[i], green map[plane + i], blue map[2 * plane + i].
inline MapColour planarMapColour(const unsigned char* map, uint32_t plane, uint32_t i) {
  return MapColour{map[i], map[plane + i], map[2 * static_cast<uint64_t>(plane) + i]};
}

// The built-in palette of a file whose map is not read (any map type but 1,
// or map type 1 of length 0), by the depth the host gave:
//   RMT_RAW (2)     1 bit: two colours of the byte values 0 to 5 (red 0,
//                   green 1, blue 2; red 3, green 4, blue 5); 8 bits: 16
//                   greys 0, 17, ..., 255
//   any other type  1 bit: white, then black; 8 bits: 256 greys 0 to 255
// Every other depth has none: count 0 and the entries untouched.
void builtInPalette(uint32_t mapType, int32_t depth, Palette* palette);

// The first `colours` (at most kPaletteSize) colours of a planar map whose
// planes lie `plane` bytes apart at `map` (planarMapColour). Sets entries 0 to colours - 1 and
// the count; the other entries are untouched.
void paletteFromPlanarMap(const unsigned char* map, uint32_t plane, uint32_t colours,
                          Palette* palette);

// Writes colours 0 to colours - 1 of a host palette block as a planar map of
// 3 * colours bytes at `map`. The block's colour i is the four bytes blue,
// green, red and one unused at offset 8 + 4 * i; a block may hold more
// colours than its declared array, so it is read as bytes. With no colours
// nothing is read or written, and the block may be null.
void planarMapFromPalette(const FltPaletteBlock* block, uint32_t colours, unsigned char* map);

}  // namespace rasflt

#endif  // RASFLT_RASTER_COLOUR_MAP_H
