// The saver behind fltSave.
#ifndef RASFLT_TRANSFER_SAVE_H
#define RASFLT_TRANSFER_SAVE_H

#include "rasflt/rasflt.h"

namespace rasflt {

// Writes request->bitmap to request->fileName as a type-1 (uncompressed) or,
// for formatCode FLT_FORMAT_RASTER_RLE, a type-2 (byte-run encoded) raster
// file of request->bitsPerPixel bits per pixel.
//
// Order of work: the request checks; FLT_CONVERT_DEEP added to convertFlags
// at 24 and 32 bits; prepareConversion once; the checks of the converted
// view; hostOpen (0x8302, 0x80); the 32768-byte output buffer with the
// header and the planar colour map (map type 0 and no map for a colour
// count of 0); the rows (type 1 through convertRow, streamed in writes of
// 32768 bytes and one last write; type 2 through hostCopyRow and encoded
// whole, then one write of the header and map and one of the stream); then
// the buffers freed, the file closed and
// releaseConversion called last, exactly once on every return after
// prepareConversion.
//
// Returns FLT_SUCCESS, or:
//   FLT_ERR_NULL    the request, its fileName, bitmap, prepareConversion or
//                   releaseConversion, or (type 1) its convertRow is null;
//                   nothing is called.
//   FLT_ERR_BPP     bitsPerPixel is not 1, 4, 8, 24 or 32; nothing is called
//                   and the request is left untouched.
//   r < 1           prepareConversion returned r; returned unchanged.
//   FLT_ERR_FORMAT  before hostOpen, so that no file is cut: the converted
//                   bitmap is missing or its width or height lies outside
//                   0 to 65535; at 8 bits or fewer its colorCount lies
//                   outside 0 to 10912 (the header and map must fit the
//                   output buffer) or its palette is missing while
//                   colorCount is above 0; the source height is negative;
//                   on type 1 the row data buffer is missing while there
//                   are rows. After hostOpen: a hostCopyRow that copied
//                   another count than the row stride (type 2).
//   FLT_ERR_CREATE  hostOpen gave a negative handle.
//   FLT_ERR_NOMEM   a buffer was refused, or its size does not fit in what
//                   hostAlloc takes (no call is made then).
//   FLT_ERR_WRITE   a hostWrite returned another count than it was asked.
//   r != 1          convertRow returned r (type 1); returned unchanged.
// ras_length holds the pixel-data bytes as stored: rowStride times the
// source height on type 1, the encoded count on type 2 (0xFFFFFFFF where the
// count does not fit).
// A failure after hostOpen leaves the file with what was written so far (on
// type 2 nothing before the header write).
[[nodiscard]] int32_t save(FltSaveRequest* request);

}  // namespace rasflt

#endif  // RASFLT_TRANSFER_SAVE_H
