// SPDX-License-Identifier: MIT
// The findings of a reading: each check a small function over the
// facts, and the names of the header's fields and values that `info` and
// `check` print.
#ifndef RASFLT_TOOL_READING_FINDINGS_H
#define RASFLT_TOOL_READING_FINDINGS_H

#include <vector>

#include "tool/reading/reading.h"

namespace rastool {

// The standard names of the header's fields, in file order.
extern const char* const kHeaderFieldNames[rasflt::kHeaderFields];

// The name of an image type or a colour-map type; null for one not in the
// format.
const char* imageTypeName(uint32_t rasType);
const char* mapTypeName(uint32_t mapType);

// Every way the file departs from the format, in the order check prints
// them. Some findings end the list (the rest cannot be judged): an empty
// file, one that is no raster file or too short, a file that ends inside
// its map, a depth without a row layout, an image without pixels, and one
// too large to check.
std::vector<Finding> findingsOf(const RasterFacts& facts);

// The findings for 16-bit header fields with their high bytes set.
std::vector<Finding> fieldFindings(const RasterFacts& facts);

// True when ras_width or ras_height has its high bytes set: the module
// reads a smaller image than the file claims.
bool sizeAbove16Bits(const RasterFacts& facts);

}  // namespace rastool

#endif  // RASFLT_TOOL_READING_FINDINGS_H
