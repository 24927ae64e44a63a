// SPDX-License-Identifier: MIT
// Writing raster files through the module: a save that drives fltSave
// with conversion callbacks of its own, and the conversion they make.
#ifndef RASFLT_REFHOST_SAVE_H
#define RASFLT_REFHOST_SAVE_H

#include <stdint.h>

#include <vector>

#include "refhost/bitmap.h"
#include "refhost/module.h"

namespace refhost {

// The conversion's result when the source has more colours than the
// requested depth holds and no palette was given; fltSave hands it back.
constexpr int32_t kTooManyColours = -1002;
// The conversion's result for a row index outside the source bitmap.
constexpr int32_t kNoSuchRow = -1003;

// Makes *out a copy of `source` at `bitsPerPixel`, converted as the save
// converts, with the converted palette. Returns 1, kTooManyColours when an
// indexed target cannot hold the source's colours and no palette is given,
// FLT_ERR_BPP for a depth without a row layout, or FLT_ERR_NOMEM.
int32_t convertBitmap(Bitmap* source, int32_t bitsPerPixel, const std::vector<Rgb>& palette,
                      Bitmap* out);

// Saves `source` to `path` at `bitsPerPixel` as a type-1 file, or with `rle`
// a byte-encoded type-2 file. The type-2 path copies rows straight out of
// the source bitmap, so for it the source is first converted to the
// requested depth. `palette` serves a 1-, 4- or 8-bit target when the
// source's own colours do not fit; colours not in it go to the nearest
// entry. Returns fltSave's status.
int32_t saveBitmap(const Module& module, const char* path, Bitmap* source, int32_t bitsPerPixel,
                   bool rle, const std::vector<Rgb>& palette = std::vector<Rgb>());

}  // namespace refhost

#endif  // RASFLT_REFHOST_SAVE_H
