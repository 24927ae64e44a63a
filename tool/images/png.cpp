// SPDX-License-Identifier: MIT
// PNG written on every build that has PNG: indexed, grey, 1-bit, RGB or RGBA,
// its image data deflated on several threads by PngStream; and the check
// of a PNG's declared size that both readers make.
#include "tool/images/png.h"

#include <string.h>

#include <new>

#include "raster/rows.h"
#include "tool/images/png_stream.h"

namespace rastool {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

namespace {

uint32_t bigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Deflate makes at most 258 bytes of one match of about 2 bits, so a stream
// inflates to at most about 1032 times its size; the slack covers the
// smallest streams.
constexpr uint64_t kMostInflation = 1032;
constexpr uint64_t kInflationSlack = 1024;

// Channels of a PNG colour type (0 grey, 2 RGB, 3 indexed, 4 grey and
// alpha, 6 RGBA); 0 for another.
unsigned channelsOf(unsigned colourType) {
  switch (colourType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// The width, height and bits a pixel of the IHDR chunk at the start of a
// PNG's first `size` bytes; false without a whole one.
struct PngHeader {
  uint64_t width, height, bits;
  bool interlaced;
};
bool pngHeaderOf(const unsigned char* data, size_t size, PngHeader* header) {
  // The signature, then IHDR: length, type, width, height, bit depth,
  // colour type, compression, filter, interlace.
  constexpr size_t kIhdrEnd = 8 + 8 + 13;
  if (size < kIhdrEnd + 4 || memcmp(data + 12, "IHDR", 4) != 0) return false;
  header->width = bigEndian32(data + 16);
  header->height = bigEndian32(data + 20);
  header->bits = uint64_t{data[24]} * channelsOf(data[25]);
  header->interlaced = data[28] != 0;
  return true;
}

// Each row as stored: a filter byte and its pixel bytes (interlaced rows
// take more, never less).
uint64_t rowsBytes(const PngHeader& h) { return h.height * (1 + (h.width * h.bits + 7) / 8); }

}  // namespace

bool pngDataCanHold(const unsigned char* data, size_t size, std::string* why) {
  PngHeader h;
  if (!pngHeaderOf(data, size, &h)) {
    *why = "PNG: no image header";
    return false;
  }
  uint64_t compressed = 0;
  for (size_t at = 8; size - at >= 12;) {
    const uint64_t length = bigEndian32(data + at);
    if (memcmp(data + at + 4, "IDAT", 4) == 0) compressed += length;
    if (memcmp(data + at + 4, "IEND", 4) == 0 || length > size - at - 12) break;
    at += static_cast<size_t>(length) + 12;
  }
  if (rowsBytes(h) <= compressed * kMostInflation + kInflationSlack) return true;
  *why = "PNG: image is " + std::to_string(h.width) + " x " + std::to_string(h.height) +
         ", more than its " + std::to_string(compressed) + " bytes of image data can hold";
  return false;
}

bool pngStreamLimit(const unsigned char* head, size_t held, uint64_t maxPixels, uint64_t* limit,
                    std::string* why) {
  PngHeader h;
  *limit = held;
  if (!pngHeaderOf(head, held, &h)) return true;
  if (!sizeOk(static_cast<uint32_t>(h.width), static_cast<uint32_t>(h.height), maxPixels, why))
    return false;
  // Within sizeOk's 65535 x 65535 at 64 bits a pixel: below 2^39.
  *limit = 2 * rowsBytes(h) * (h.interlaced ? 2 : 1) + kPngOtherChunks;
  return true;
}

namespace {

class PngWriter : public WriterBase {
 public:
  PngWriter(OutputFormat format, FILE* out, int level, bool padAlpha)
      : WriterBase(format, out, padAlpha), level_(level) {}

  bool begin(const refhost::ImageLayout& layout) override {
    analyse(layout);
    if (layout.width < 1 || layout.height < 1) {
      error_ = "a PNG cannot hold an image of no pixels";
      return false;
    }
    // Grey at 1 or 8 bits, indices at the file's own depth, RGB or RGBA.
    unsigned char depth = 8, colourType = 2, pixelBytes = 3;
    switch (kind_) {
      case Kind::kBilevel: depth = 1, colourType = 0, pixelBytes = 1; break;
      case Kind::kGray: colourType = 0, pixelBytes = 1; break;
      case Kind::kIndexed:
        depth = static_cast<unsigned char>(layout.bitsPerPixel), colourType = 3, pixelBytes = 1;
        break;
      case Kind::kRgb: break;
      case Kind::kRgbAlpha: colourType = 6, pixelBytes = 4; break;
    }
    unsigned char ihdr[13] = {0};
    const uint32_t w = static_cast<uint32_t>(layout.width);
    const uint32_t h = static_cast<uint32_t>(layout.height);
    for (int i = 0; i < 4; ++i) {
      ihdr[i] = static_cast<unsigned char>(w >> (24 - 8 * i));
      ihdr[4 + i] = static_cast<unsigned char>(h >> (24 - 8 * i));
    }
    ihdr[8] = depth;
    ihdr[9] = colourType;
    bool ok = put(kPngSignature, sizeof kPngSignature) &&
              (writePngChunk(out_, "IHDR", ihdr, sizeof ihdr) || writeFailed());
    if (ok && kind_ == Kind::kIndexed) {
      const int entries = 1 << layout.bitsPerPixel;
      unsigned char plte[3 * 256];
      for (int i = 0; i < entries; ++i) {
        plte[3 * i] = table_[i].r;
        plte[3 * i + 1] = table_[i].g;
        plte[3 * i + 2] = table_[i].b;
      }
      ok = writePngChunk(out_, "PLTE", plte, static_cast<size_t>(3 * entries)) || writeFailed();
    }
    if (!ok) return false;
    rowBytes_ = setUpPngRows();
    // Measured on photographs, charts and text pages: a filter per row pays
    // for rows of whole bytes a pixel (palette indices too); rows below 8
    // bits a pixel compress best unfiltered, and are small enough for level 9.
    const int level = level_ >= 0 ? level_ : depth == 8 ? 6 : 9;
    // Nothing is thrown back through the module that calls the sink.
    try {
      stream_.reset(new PngStream(out_, rowBytes_, pixelBytes, depth == 8, level));
    } catch (const std::bad_alloc&) {
      error_ = kNoMemory;
      return false;
    }
    return true;
  }

  bool row(int32_t, const unsigned char* data) override {
    unsigned char* at = stream_->rowRoom();
    // The file's 1-, 4- and 8-bit rows are packed as PNG packs indices.
    if (kind_ == Kind::kIndexed)
      memcpy(at, data, rowBytes_);
    else
      packer_.pack(data, at);
    bool added = false;
    try {
      added = stream_->add();
    } catch (const std::bad_alloc&) {
      error_ = kNoMemory;
      return false;
    }
    if (!added) error_ = stream_->error();
    return added;
  }

  bool finish() override {
    if (stream_ == nullptr) return false;
    bool finished = false;
    try {
      finished = stream_->finish();
    } catch (const std::bad_alloc&) {
      error_ = kNoMemory;
      return false;
    }
    if (!finished) {
      error_ = stream_->error();
      return false;
    }
    return (writePngChunk(out_, "IEND", nullptr, 0) || writeFailed()) && drain();
  }

 private:
  static constexpr const char* kNoMemory = "not enough memory for the PNG stream";
  int level_;
  size_t rowBytes_ = 0;
  std::unique_ptr<PngStream> stream_;
};

}  // namespace

std::unique_ptr<ImageWriter> makePngWriter(OutputFormat format, FILE* out, int level,
                                           bool padAlpha) {
  return std::unique_ptr<ImageWriter>(new PngWriter(format, out, level, padAlpha));
}

}  // namespace rastool
