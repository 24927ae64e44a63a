// Reading a binary PNM image straight into the source bitmap of an encode.
#ifndef RASFLT_TOOL_COMMANDS_PNM_SOURCE_H
#define RASFLT_TOOL_COMMANDS_PNM_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "refhost/bitmap.h"

namespace rastool {

// What readPnmSource made of an image read into memory.
enum class SourceRead {
  kRead,      // the source bitmap is set up; the data are gone
  kOther,     // not for this reader: the data are as they were
  kNoMemory,  // no memory for the bitmap's rows
};

// Reads a binary PBM, or a binary PGM or PPM of maxval 255, from `data`
// straight into the source bitmap for encoding at *depth (0: the depth
// readImage and reduceForDepth would choose, which *depth is set to), when
// the image's colours go into the file as they are: PBM as 1-bit rows, PGM
// as 8-bit indices, PPM as 24-bit rows or, with at most 256 colours, 8-bit
// indices. The palette and indices are those reduceForDepth gives; *colours
// is the palette's size (0 above 8 bits). The bitmap takes over the bytes of
// `data` where its rows can lie there.
SourceRead readPnmSource(std::vector<unsigned char>* data, uint64_t maxPixels, int32_t* depth,
                         refhost::Bitmap* out, size_t* colours);

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_PNM_SOURCE_H
