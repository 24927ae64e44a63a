// The format probe behind fltInfo.
#ifndef RASFLT_TRANSFER_PROBE_H
#define RASFLT_TRANSFER_PROBE_H

#include "rasflt/rasflt.h"

namespace rasflt {

// Reads the first 30 bytes of the host's open file request->fileHandle and,
// when they begin with the raster magic number, fills *request->formatInfo:
// width, height and bitsPerPixel from the low 16 bits of their header
// fields, formatCode FLT_FORMAT_RASTER, imageSize, compressionName and
// deepColor. No value is range-checked. The handle stays open, positioned
// where the read left it.
//
// Returns FLT_SUCCESS, or
//   FLT_ERR_NULL    request or request->formatInfo is null (nothing touched);
//   FLT_ERR_READ    fewer than 30 bytes could be read;
//   FLT_ERR_FORMAT  the magic number is missing.
// On failure the format record is left exactly as it was.
[[nodiscard]] int32_t probe(FltProbeRequest* request);

}  // namespace rasflt

#endif  // RASFLT_TRANSFER_PROBE_H
