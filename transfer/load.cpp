#include "transfer/load.h"

#include <string.h>

#include "host/kernel.h"
#include "host/memory.h"
#include "raster/byterun.h"
#include "raster/header.h"
#include "transfer/byte_reader.h"

namespace rasflt {
namespace {

// Read only, no text translation; read permission.
constexpr int32_t kOpenFlags = HOST_O_BINARY;
constexpr int32_t kOpenMode = HOST_S_IREAD;

// The loader reads header bytes 22 to 31: ras_type, ras_maptype and
// ras_maplength, of which it uses the low 16 bits of each.
constexpr int32_t kHeaderTailOffset = 22;
constexpr uint32_t kHeaderTailBytes = 10;

// A bitmap of 8 bits per pixel holds at most 256 colours, so the loader keeps
// at most 256 colours of a file's map: 768 bytes, one 256-byte plane each.
constexpr uint32_t kMaxColours = 256;
constexpr uint32_t kMapStorage = 3 * kMaxColours;

// The palette handed to hostSetPalette: entries 0 to count - 1 are set, the
// rest stay zero, and the whole array goes to the host with the count.
struct Palette {
  FltPaletteEntry entries[kMaxColours];
  int32_t count;
};

bool acceptedBitmapDepth(int32_t bitsPerPixel) {
  return bitsPerPixel == 16 || hasRowLayout(bitsPerPixel);
}

void setColour(Palette* palette, uint32_t i, unsigned char red, unsigned char green,
               unsigned char blue) {
  palette->entries[i].blue = blue;
  palette->entries[i].green = green;
  palette->entries[i].red = red;
  palette->entries[i].reserved = 0;
}

// The built-in palette for a file whose map is not read: RMT_RAW files get
// two colours of the byte values 0 to 5 (1 bit per pixel) or 16 greys (8 bits
// per pixel); every other map type gets white and black (1 bit) or 256 greys
// (8 bits). Other depths get none (count 0).
void builtInPalette(uint32_t mapType, int32_t depth, Palette* palette) {
  if (mapType == kMapRaw) {
    if (depth == 1) {
      setColour(palette, 0, 0, 1, 2);
      setColour(palette, 1, 3, 4, 5);
      palette->count = 2;
    } else if (depth == 8) {
      for (uint32_t k = 0; k < 16; ++k) {
        const unsigned char grey = static_cast<unsigned char>(17 * k);
        setColour(palette, k, grey, grey, grey);
      }
      palette->count = 16;
    }
    return;
  }
  if (depth == 1) {
    setColour(palette, 0, 255, 255, 255);
    setColour(palette, 1, 0, 0, 0);
    palette->count = 2;
  } else if (depth == 8) {
    for (uint32_t k = 0; k < kMaxColours; ++k) {
      const unsigned char grey = static_cast<unsigned char>(k);
      setColour(palette, k, grey, grey, grey);
    }
    palette->count = static_cast<int32_t>(kMaxColours);
  }
}

// Reads exactly `count` bytes at the current position. False when the read
// comes up short.
[[nodiscard]] bool readExactly(int32_t handle, unsigned char* to, uint32_t count) {
  return hostRead(handle, to, count) == static_cast<int32_t>(count);
}

// Reads the planar RMT_EQUAL_RGB map of `mapLength` > 0 bytes that begins at
// offset 32 (the file positioned there) and leaves the file at its end.
//
// A map of up to 768 bytes is read in one piece. A longer one holds more
// colours than a palette takes: the first 256 colours of each plane are read
// where the planes lie (red at map offset 0, green at n, blue at 2n, with
// n = mapLength / 3) and the rest of the map is passed over, so the pixel
// data still begin at 32 + mapLength.
//
// FLT_ERR_READ when a read comes up short, the map reaches past `fileSize`,
// or a positioning seek reports a negative position.
[[nodiscard]] int32_t readEqualRgbMap(int32_t handle, int64_t fileSize, uint32_t mapLength,
                                      Palette* palette) {
  unsigned char map[kMapStorage];
  const uint32_t n = mapLength / 3;
  uint32_t plane = n;  // distance between the planes in `map`
  if (mapLength <= kMapStorage) {
    if (!readExactly(handle, map, mapLength)) return FLT_ERR_READ;
  } else {
    plane = kMaxColours;
    for (uint32_t p = 0; p < 3; ++p) {
      const int64_t at = static_cast<int64_t>(kHeaderSize) + static_cast<int64_t>(p) * n;
      if (p > 0 && hostSeek(handle, static_cast<int32_t>(at), HOST_SEEK_SET) < 0)
        return FLT_ERR_READ;
      if (!readExactly(handle, map + p * kMaxColours, kMaxColours)) return FLT_ERR_READ;
    }
    const int64_t end = static_cast<int64_t>(kHeaderSize) + mapLength;
    if (end > fileSize) return FLT_ERR_READ;
    if (hostSeek(handle, static_cast<int32_t>(end), HOST_SEEK_SET) < 0) return FLT_ERR_READ;
  }
  const uint32_t colours = n < kMaxColours ? n : kMaxColours;
  for (uint32_t i = 0; i < colours; ++i)
    setColour(palette, i, map[i], map[plane + i], map[2 * plane + i]);
  palette->count = static_cast<int32_t>(colours);
  return FLT_SUCCESS;
}

// Step past the header: reads the colour map (map type 1 with a length above
// 0) or passes over its bytes and picks a built-in palette by the format-info
// depth. On success the file stands at the data start, 32 + mapLength.
//
// FLT_ERR_READ when the map is read short, reaches past `fileSize`, or a seek
// reports a negative position.
[[nodiscard]] int32_t takeColourMap(int32_t handle, int64_t fileSize, uint32_t mapType,
                                    uint32_t mapLength, int32_t depth, Palette* palette) {
  if (mapType == kMapEqualRgb && mapLength > 0)
    return readEqualRgbMap(handle, fileSize, mapLength, palette);
  if (static_cast<int64_t>(kHeaderSize) + mapLength > fileSize) return FLT_ERR_READ;
  if (hostSeek(handle, static_cast<int32_t>(mapLength), HOST_SEEK_CUR) < 0) return FLT_ERR_READ;
  builtInPalette(mapType, depth, palette);
  return FLT_SUCCESS;
}

// Decides the bytes one row occupies in the file. Type 2 always stores
// rowBytes made even. A plain file stores rows without a fill byte when the
// pixel data come to exactly height x rowBytes; the end of the file is found
// with a seek from the data start, and the file is put back there.
//
// FLT_ERR_READ when the data start or the end of the file cannot be had.
[[nodiscard]] int32_t decideRowStride(int32_t handle, uint32_t type, uint64_t rowBytes,
                                      int32_t height, uint64_t* rowStride) {
  *rowStride = evenRowStride(rowBytes);
  if (type == kTypeByteEncoded) return FLT_SUCCESS;
  const int32_t start = hostSeek(handle, 0, HOST_SEEK_CUR);
  if (start < 0) return FLT_ERR_READ;
  const int32_t end = hostSeek(handle, 0, HOST_SEEK_END);
  if (end < 0) return FLT_ERR_READ;
  (void)hostSeek(handle, start, HOST_SEEK_SET);  // back to a position the kernel just gave
  // height < 2^31 and rowBytes < 2^33: the product fits 64 bits.
  if (height >= 0 && end >= start &&
      static_cast<uint64_t>(end - start) == static_cast<uint64_t>(height) * rowBytes)
    *rowStride = rowBytes;
  return FLT_SUCCESS;
}

// FLT_ROW_BASE on every row, FLT_ROW_FIRST on row 0, FLT_ROW_LAST on the row
// whose index is the bitmap's height - 1 (so on none when it is 0 or less).
int32_t rowFlags(int32_t index, int32_t bitmapHeight) {
  int32_t flags = FLT_ROW_BASE;
  if (index == 0) flags |= FLT_ROW_FIRST;
  if (static_cast<int64_t>(index) == static_cast<int64_t>(bitmapHeight) - 1) flags |= FLT_ROW_LAST;
  return flags;
}

}  // namespace

int32_t load(FltLoadRequest* request) {
  if (request == nullptr || request->fileName == nullptr || request->bitmap == nullptr ||
      request->rowCallback == nullptr)
    return FLT_ERR_NULL;
  FltBitmap* const bitmap = request->bitmap;
  if (!acceptedBitmapDepth(bitmap->bitsPerPixel)) return FLT_ERR_BPP;
  FltFormatInfo* const info = request->formatInfo;
  if (info == nullptr || info->formatCode != FLT_FORMAT_RASTER) return FLT_ERR_FORMAT;
  if (request->readBufferSize < 1) return FLT_ERR_NOMEM;  // no read buffer can be had

  // The record and the bitmap are the host's; the load works from one view
  // of them, whatever the callback does to them later.
  const int32_t width = info->width;
  const int32_t height = info->height;
  const int32_t depth = info->bitsPerPixel;
  const int32_t bitmapHeight = bitmap->height;
  const uint32_t readBufferSize = static_cast<uint32_t>(request->readBufferSize);

  HostFile file;
  if (!file.open(request->fileName, kOpenFlags, kOpenMode)) return FLT_ERR_OPEN;
  const int32_t handle = file.handle();

  const int32_t fileSize = hostSeek(handle, 0, HOST_SEEK_END);
  if (fileSize < 0) return FLT_ERR_READ;
  (void)hostSeek(handle, kHeaderTailOffset, HOST_SEEK_SET);  // only positions; the read is tested
  unsigned char tail[kHeaderTailBytes];
  if (!readExactly(handle, tail, kHeaderTailBytes)) return FLT_ERR_READ;
  const uint32_t type = readLow16(tail + 0);       // bytes 22, 23
  const uint32_t mapType = readLow16(tail + 4);    // bytes 26, 27
  const uint32_t mapLength = readLow16(tail + 8);  // bytes 30, 31

  Palette palette;
  memset(&palette, 0, sizeof palette);
  const int32_t mapStatus = takeColourMap(handle, fileSize, mapType, mapLength, depth, &palette);
  if (mapStatus != FLT_SUCCESS) return mapStatus;

  if (!hasRowLayout(depth)) return FLT_ERR_FORMAT;
  const uint64_t rowBytes = rowBytesFor(depth, width);
  uint64_t rowStride = 0;
  const int32_t strideStatus = decideRowStride(handle, type, rowBytes, height, &rowStride);
  if (strideStatus != FLT_SUCCESS) return strideStatus;

  if (palette.count > 0) {
    bitmap->colorCount = palette.count;
    (void)hostSetPalette(bitmap, palette.entries, palette.count);  // the host's own business
  }
  bitmap->orientation = FLT_ORIENT_TOP_DOWN;
  bitmap->colorOrder = type == kTypeFormatRgb ? FLT_ORDER_RGB : FLT_ORDER_BGR;

  HostBlock readBuffer;
  if (!readBuffer.allocate(readBufferSize)) return FLT_ERR_NOMEM;
  const int32_t dataStart = hostSeek(handle, 0, HOST_SEEK_CUR);
  if (dataStart < 0) return FLT_ERR_READ;
  ByteReader reader(handle, readBuffer.data(), readBufferSize);
  reader.refill();

  // Type 2: the whole image is decoded before the first row goes out, into
  // rowStride x the bitmap's height bytes (no rows for a height below 1).
  // Decoding stops where the work buffer ends; what it did not reach is zero.
  const bool encoded = type == kTypeByteEncoded;
  HostBlock work;
  uint64_t workSize = 0;
  if (encoded) {
    const uint64_t workRows = bitmapHeight > 0 ? static_cast<uint64_t>(bitmapHeight) : 0;
    // rowStride < 2^33 and rows < 2^31, so the product fits 64 bits; a size
    // beyond what hostAlloc takes is refused without calling it.
    workSize = rowStride * workRows;
    if (!work.allocate(workSize)) return FLT_ERR_NOMEM;
    // Both positions are non-negative 32-bit values, so the count fits.
    const uint32_t inputCount =
        fileSize > dataStart ? static_cast<uint32_t>(fileSize - dataStart) : 0;
    const uint32_t decoded =
        decodeByteRuns(reader, inputCount, work.data(), static_cast<uint32_t>(workSize));
    memset(work.data() + decoded, 0, static_cast<size_t>(workSize - decoded));
  }

  HostBlock row;
  if (!row.allocate(rowStride)) return FLT_ERR_NOMEM;
  const size_t stride = static_cast<size_t>(rowStride);  // fits: hostAlloc took it
  for (int32_t i = 0; i < height; ++i) {
    if (!encoded) {
      reader.copy(row.data(), rowStride);
    } else if (static_cast<uint64_t>(i) < workSize / (rowStride == 0 ? 1 : rowStride)) {
      memcpy(row.data(), work.data() + static_cast<size_t>(i) * stride, stride);
    } else {
      memset(row.data(), 0, stride);  // a row beyond the bitmap's height: nothing decoded
    }
    const int32_t result = request->rowCallback(info, bitmap, row.data(), rowFlags(i, bitmapHeight),
                                                i, 1, request->callbackData);
    if (result != FLT_SUCCESS) {
      work.release();  // the work buffer goes first, then the guards' reverse order
      return result;
    }
  }
  work.release();
  return FLT_SUCCESS;
}

}  // namespace rasflt
