// The loader behind fltLoad.
#ifndef RASFLT_TRANSFER_LOAD_H
#define RASFLT_TRANSFER_LOAD_H

#include "rasflt/rasflt.h"

namespace rasflt {

// Opens request->fileName, sets the bitmap's palette, colorCount,
// orientation and colorOrder, and hands every row to request->rowCallback.
//
// Width, height and bits per pixel come from request->formatInfo; of the
// file's header only the image type, map type and map length (bytes 22 to
// 31) are read. Rows are delivered top row first, formatInfo->height of them,
// each rowStride bytes in the file's layout (decoded first for a type-2
// file). Bytes that no read supplied (a file that ends early, a type-2 image
// that decodes short) reach the callback as zeros.
//
// Returns FLT_SUCCESS after the last row, or, in this order of tests:
//   FLT_ERR_NULL    request, fileName, bitmap or rowCallback is null;
//   FLT_ERR_BPP     bitmap->bitsPerPixel is not 1, 4, 8, 16, 24 or 32;
//   FLT_ERR_FORMAT  formatInfo is null or not marked FLT_FORMAT_RASTER;
//   FLT_ERR_NOMEM   readBufferSize is below 1 (nothing is opened);
//   FLT_ERR_OPEN    hostOpen gives a negative handle;
//   FLT_ERR_READ    the file size cannot be had, fewer than 10 header bytes
//                   at offset 22, a colour map read short or reaching past
//                   the end of the file, or a seek reports a negative
//                   position where the load needs the position;
//   FLT_ERR_FORMAT  formatInfo->bitsPerPixel is not 1, 4, 8, 24 or 32 (the
//                   bitmap is untouched);
//   FLT_ERR_NOMEM   the read, work (type 2) or row buffer cannot be had,
//                   including a size beyond what hostAlloc takes;
//   the callback's own result when it returns anything but 1.
// Every path releases every buffer and closes the file it opened. The
// bitmap's palette and fields, once set, stay set when a later step fails.
[[nodiscard]] int32_t load(FltLoadRequest* request);

}  // namespace rasflt

#endif  // RASFLT_TRANSFER_LOAD_H
