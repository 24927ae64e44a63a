#include "raster/probe.h"

#include <string.h>

#include "host/kernel.h"
#include "raster/header.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace rasflt {
namespace {

// The probe reads up to the image type; nothing behind byte 23 is used.
constexpr uint32_t kProbeBytes = 30;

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
  unsigned char header[kProbeBytes];
  if (hostRead(request->fileHandle, header, kProbeBytes) != static_cast<int32_t>(kProbeBytes))
    return FLT_ERR_READ;
  for (int i = 0; i < 4; ++i)
    if (header[i] != kMagic[i]) return FLT_ERR_FORMAT;

  FltFormatInfo* info = request->formatInfo;
  const uint32_t width = readLow16(header + 6);
  const uint32_t height = readLow16(header + 10);
  const uint32_t bitsPerPixel = readLow16(header + 14);
  info->width = static_cast<int32_t>(width);
  info->height = static_cast<int32_t>(height);
  info->bitsPerPixel = static_cast<int32_t>(bitsPerPixel);
  info->formatCode = FLT_FORMAT_RASTER;
  info->imageSize = imageSizeFor(bitsPerPixel, width, height);
  copyName(info->compressionName, compressionNameFor(readLow16(header + 22)));
  info->deepColor = bitsPerPixel > 8 ? 1 : 0;
  return FLT_SUCCESS;
}

}  // namespace rasflt
