// SPDX-License-Identifier: MIT
#include "transfer/probe.h"

#include <string.h>

#include "rasflt/hostkern.h"
#include "raster/header.h"
#include "raster/rows.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace rasflt {
namespace {

// The probe reads the header up to the low half of ras_maplength (30 bytes,
// the count hosts have always been asked for); it uses the fields up to
// ras_type, and the bytes it does not read stay zero.
constexpr uint32_t kProbeBytes = lowHalfOf(kFieldMapLength);

void copyName(char* to, const char* name) {
#if defined(_WIN32)
  (void)lstrcpyA(to, name);  // the host's own string copy; names fit in 14 bytes
#else
  memcpy(to, name, strlen(name) + 1);
#endif
}

}  // namespace

int32_t probe(FltProbeRequest* request) {
  if (request == nullptr || request->formatInfo == nullptr) return FLT_ERR_NULL;

  (void)hostSeek(request->fileHandle, 0, HOST_SEEK_SET);  // a failed seek shows in the read
  unsigned char bytes[kHeaderSize] = {};
  if (hostRead(request->fileHandle, bytes, kProbeBytes) != static_cast<int32_t>(kProbeBytes))
    return FLT_ERR_READ;
  if (!hasMagic(bytes)) return FLT_ERR_FORMAT;

  const RasterHeader header = readHeader(bytes);
  FltFormatInfo* info = request->formatInfo;
  info->width = static_cast<int32_t>(header.width);
  info->height = static_cast<int32_t>(header.height);
  info->bitsPerPixel = static_cast<int32_t>(header.depth);
  info->formatCode = FLT_FORMAT_RASTER;
  info->imageSize = imageSizeFor(header.depth, header.width, header.height);
  copyName(info->compressionName, compressionNameFor(header.type));
  info->deepColor = header.depth > 8 ? 1 : 0;
  return FLT_SUCCESS;
}

}  // namespace rasflt
