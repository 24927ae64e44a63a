// Writing raster files through the module: the three conversion callbacks
// of fltSave and a save that drives them.
#ifndef RASFLT_REFHOST_SAVE_H
#define RASFLT_REFHOST_SAVE_H

#include <stdint.h>

#include <unordered_map>
#include <vector>

#include "refhost/bitmap.h"
#include "refhost/module.h"

namespace refhost {

// prepareConversion's result when the source has more colours than the
// requested depth holds and no palette was given; fltSave hands it back.
constexpr int32_t kTooManyColours = -1002;
// convertRow's result for a row index outside the source bitmap.
constexpr int32_t kNoSuchRow = -1003;

// One conversion of a source bitmap to a depth, as the save callbacks see it.
// fltSave gets its address as convertArg1. prepareConversion fills the
// converted bitmap, the row buffer and the palette block here; the
// conversion owns them, so releaseConversion only clears the slots.
struct Conversion {
  Bitmap* source = nullptr;
  // Palette for a 1-, 4- or 8-bit target, used when the source's own colours
  // do not fit; colours not in it go to the nearest entry.
  std::vector<Rgb> palette;

  // Filled by prepareConversion.
  int32_t bitsPerPixel = 0;
  Bitmap converted;
  std::vector<unsigned char> rowData;
  FltPaletteBlock paletteBlock;
  bool identity = false;                           // indexed source whose indices stay as they are
  std::unordered_map<uint32_t, uint32_t> indexOf;  // colour -> target index
  std::vector<Rgb> targetPalette;
};

// The save callbacks, for hosts and tests that fill an FltSaveRequest
// themselves. convertArg1 must hold the address of a Conversion whose
// `source` is the request's bitmap.
//
// prepareConversion: sets up the converted bitmap (the source's size at the
//   requested depth, with its palette for 1, 4 and 8 bits; none at 1 bit
//   when that palette is white then black, so the file gets no map), a zeroed row
//   buffer of at least one file row and the palette block, and stores their
//   addresses in the three slots. Returns 1, or kTooManyColours when an
//   indexed target cannot hold the source's colours and no palette is given,
//   or FLT_ERR_BPP for a depth without a row layout.
// convertRow: writes source row `rowIndex` into rowData in the file's layout
//   at the requested depth, fill bytes zero. Returns 1, or kNoSuchRow.
// releaseConversion: clears the three slots. Returns 1.
int32_t FLT_CALL prepareConversion(FltBitmap* source, FltBitmap** converted, int32_t bitsPerPixel,
                                   uint32_t* convertFlags, unsigned char** rowData, int32_t count,
                                   FltHostValue convertArg1, FltHostValue convertArg2,
                                   FltPaletteBlock** palette);
int32_t FLT_CALL releaseConversion(FltBitmap* source, FltBitmap** converted, uint32_t* convertFlags,
                                   unsigned char** rowData, FltPaletteBlock** palette);
int32_t FLT_CALL convertRow(FltBitmap* source, FltBitmap* converted, unsigned char* rowData,
                            int32_t rowIndex, int32_t count, uint32_t convertFlags,
                            FltHostValue convertArg1, FltHostValue convertArg2,
                            FltPaletteBlock* palette);

// Makes *out a copy of `source` at `bitsPerPixel`, converted as convertRow
// converts, with the converted palette. Returns 1 or the status
// prepareConversion gives.
int32_t convertBitmap(Bitmap* source, int32_t bitsPerPixel, const std::vector<Rgb>& palette,
                      Bitmap* out);

// Saves `source` to `path` at `bitsPerPixel` as a type-1 file, or with `rle`
// a byte-encoded type-2 file. The type-2 path copies rows straight out of
// the source bitmap, so for it the source is first converted to the
// requested depth. `palette` is as in Conversion. Returns fltSave's status.
int32_t saveBitmap(const Module& module, const char* path, Bitmap* source, int32_t bitsPerPixel,
                   bool rle, const std::vector<Rgb>& palette = std::vector<Rgb>());

}  // namespace refhost

#endif  // RASFLT_REFHOST_SAVE_H
