#include "refhost/load.h"

#include <stdio.h>
#include <string.h>

#include "host/kernel.h"

namespace refhost {
namespace {

uint32_t low16(const unsigned char* p) { return static_cast<uint32_t>(p[2]) << 8 | p[3]; }

struct LoadContext {
  Bitmap* bitmap;
  RowSink* sink;
  ImageLayout layout;
  bool begun;
};

ImageLayout layoutOf(const Bitmap& bitmap, const FltFormatInfo& info) {
  ImageLayout layout;
  layout.width = info.width;
  layout.height = info.height;
  layout.bitsPerPixel = info.bitsPerPixel;
  layout.colorOrder = bitmap.colorOrder();
  layout.colorCount = bitmap.colorCount();
  layout.bitmap = &bitmap;
  return layout;
}

int32_t FLT_CALL receiveRow(FltFormatInfo* info, FltBitmap* /*bitmap*/, unsigned char* row,
                            int32_t /*flags*/, int32_t index, int32_t /*count*/,
                            FltHostValue data) {
  LoadContext* context = reinterpret_cast<LoadContext*>(data);
  if (!context->begun) {
    // The loader has set the palette and colour order before the first row.
    context->layout = layoutOf(*context->bitmap, *info);
    context->begun = true;
    if (!context->sink->begin(context->layout)) return kStoppedByHost;
  }
  return context->sink->row(index, row) ? 1 : kStoppedByHost;
}

}  // namespace

FileFacts readFileFacts(const char* path) {
  FileFacts facts;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return facts;
  facts.opened = true;
  unsigned char header[32];
  facts.headerBytes = static_cast<int>(fread(header, 1, sizeof header, f));
  if (facts.headerBytes == 32) {
    facts.type = low16(header + 20);
    facts.mapType = low16(header + 24);
    facts.mapLength = low16(header + 28);
  }
  if (fseek(f, 0, SEEK_END) == 0) facts.size = ftell(f);
  fclose(f);
  return facts;
}

int32_t probeFile(const Module& module, const char* path, FltFormatInfo* info) {
  const int32_t handle = hostOpen(path, HOST_O_BINARY, HOST_S_IREAD);
  if (handle < 0) return FLT_ERR_OPEN;
  FltFormatInfo format;
  memset(&format, 0, sizeof format);
  FltProbeRequest request;
  memset(&request, 0, sizeof request);
  request.fileHandle = handle;
  request.formatInfo = &format;
  const int32_t status = module.info(&request);
  (void)hostClose(handle);  // a read-only handle: nothing to lose on close
  if (status == FLT_SUCCESS) *info = format;
  return status;
}

Rgb paletteColour(const ImageLayout& layout, uint32_t index) {
  if (layout.colorCount > 0) return layout.bitmap->colour(static_cast<int32_t>(index));
  const uint32_t top = (1u << layout.bitsPerPixel) - 1;
  const uint8_t v = static_cast<uint8_t>(index * 255 / top);
  return Rgb{v, v, v};
}

void rowColours(const ImageLayout& layout, const unsigned char* row, Rgb* out) {
  const int32_t bpp = layout.bitsPerPixel;
  if (bpp == 24 || bpp == 32) {
    for (int32_t x = 0; x < layout.width; ++x) out[x] = directAt(row, bpp, layout.colorOrder, x);
    return;
  }
  Rgb table[256];
  const uint32_t entries = 1u << bpp;
  for (uint32_t i = 0; i < entries; ++i) table[i] = paletteColour(layout, i);
  for (int32_t x = 0; x < layout.width; ++x) out[x] = table[indexAt(row, bpp, x)];
}

int32_t loadFile(const Module& module, const char* path, const FltFormatInfo& info, RowSink* sink,
                 int32_t readBufferSize) {
  // The loader takes only these depths for the bitmap; 16 goes in so that
  // the loader itself refuses the file's depth.
  Bitmap bitmap;
  if (!bitmap.create(info.width, info.height, info.bitsPerPixel, false)) {
    if (info.bitsPerPixel == 16 || hasRowLayout(info.bitsPerPixel)) return kTooLarge;
    return FLT_ERR_BPP;
  }
  FltFormatInfo format = info;
  LoadContext context{&bitmap, sink, ImageLayout(), false};
  FltLoadRequest request;
  memset(&request, 0, sizeof request);
  request.fileName = path;
  request.bitmap = bitmap.record();
  request.rowCallback = receiveRow;
  request.callbackData = reinterpret_cast<FltHostValue>(&context);
  request.readBufferSize = readBufferSize;
  request.formatInfo = &format;
  const int32_t status = module.load(&request);
  if (status == FLT_SUCCESS && !context.begun) {
    context.layout = layoutOf(bitmap, format);
    context.begun = true;
    if (!sink->begin(context.layout)) return kStoppedByHost;
  }
  return status;
}

std::string checkPixelData(const char* path, const FileFacts& facts, const FltFormatInfo& info) {
  const int64_t bytes = rowBytes(info.bitsPerPixel, info.width);
  if (bytes <= 0 || info.height <= 0) return std::string();
  const int64_t start = 32 + static_cast<int64_t>(facts.mapLength);
  const int64_t available = facts.size > start ? facts.size - start : 0;
  const int64_t height = info.height;
  if (facts.type != 2) {
    if (available >= height * bytes) return std::string();
    return "file ends inside the pixel data (row " + std::to_string(available / bytes + 1) +
           " of " + std::to_string(height) + ")";
  }
  // A byte-run stream: count what its complete items decode to.
  const int64_t stride = rowStride(info.bitsPerPixel, info.width);
  const int64_t need = height * stride;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return "cannot be read";
  int64_t decoded = 0;
  if (fseek(f, static_cast<long>(start), SEEK_SET) == 0) {
    unsigned char buffer[65536];
    int state = 0;  // 0: item start, 1: after the escape, 2: before the run value
    size_t got;
    while (decoded < need && (got = fread(buffer, 1, sizeof buffer, f)) > 0) {
      for (size_t i = 0; i < got; ++i) {
        const unsigned c = buffer[i];
        if (state == 0) {
          if (c == 0x80)
            state = 1;
          else
            ++decoded;
        } else if (state == 1) {
          if (c == 0) {
            ++decoded;
            state = 0;
          } else {
            state = static_cast<int>(c) + 2;  // carries the count past the value byte
          }
        } else {
          decoded += state - 2 + 1;
          state = 0;
        }
      }
    }
  }
  fclose(f);
  if (decoded >= need) return std::string();
  return "byte-run data end inside the pixel data (row " + std::to_string(decoded / stride + 1) +
         " of " + std::to_string(height) + ")";
}

std::string describeFailure(int32_t status, const FileFacts& facts, const FltFormatInfo* info) {
  const int32_t depth = info != nullptr ? info->bitsPerPixel : 0;
  switch (status) {
    case kTooLarge: return "image too large for this host";
    case kStoppedByHost: return "conversion stopped";
    case FLT_ERR_NULL: return "internal error: no request";
    case FLT_ERR_OPEN: return "cannot open the file";
    case FLT_ERR_NOMEM: return "not enough memory for the image";
    case FLT_ERR_BPP: return "unsupported depth " + std::to_string(depth);
    case FLT_ERR_FORMAT:
      // After a good probe the loader refuses only a depth without a row
      // layout (16 among them) this way.
      if (info != nullptr && !hasRowLayout(depth)) {
        return "unsupported depth " + std::to_string(depth);
      }
      return "not a Sun raster file";
    case FLT_ERR_READ:
      if (facts.size == 0) return "empty file";
      if (facts.headerBytes < 32) {
        return info == nullptr ? "too short to be a Sun raster file"
                               : "file ends inside the header";
      }
      if (32 + static_cast<int64_t>(facts.mapLength) > facts.size) {
        return "file ends inside the colour map";
      }
      return "cannot be read";
    default:
      return "the filter module reported an unknown failure (status " + std::to_string(status) +
             ")";
  }
}

}  // namespace refhost
