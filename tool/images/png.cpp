// PNG through libpng, where the build has it: reading any PNG as RGB,
// writing indexed, grey, 1-bit or RGB PNG.
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "tool/images/image_formats.h"

#if defined(RASFLT_HAVE_PNG)
#include <png.h>

#include "raster/rows.h"
#include "tool/images/png_stream.h"
#endif

namespace rastool {

#if defined(RASFLT_HAVE_PNG)
namespace {

struct MemoryReader {
  const std::vector<unsigned char>* data;
  size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  MemoryReader* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (r->data->size() - r->pos < length) png_error(png, "image data end early");
  memcpy(out, r->data->data() + r->pos, length);
  r->pos += length;
}

void pngError(png_structp png, png_const_charp message) {
  std::string* why = static_cast<std::string*>(png_get_error_ptr(png));
  *why = std::string("PNG: ") + message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

bool readPng(const std::vector<unsigned char>& data, Image* image, uint64_t maxPixels,
             std::string* why) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, why, pngError, pngWarning);
  if (png == nullptr) return *why = "not enough memory", false;
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&data, 0};
  std::vector<png_bytep> rows;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (why->empty()) *why = "PNG is broken";
    return false;
  }
  png_set_read_fn(png, &reader, readFromMemory);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!sizeOk(width, height, maxPixels, why)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  (void)png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pixels.assign(static_cast<size_t>(width) * height, Rgb{0, 0, 0});
  static_assert(sizeof(Rgb) == 3, "Rgb is packed as PNG's RGB");
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(image->pixels.data() + static_cast<size_t>(y) * width);
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

namespace {

class PngWriter : public WriterBase {
 public:
  PngWriter(OutputFormat format, FILE* out, int level) : WriterBase(format, out), level_(level) {}

  bool begin(const refhost::ImageLayout& layout) override {
    analyse(layout);
    if (layout.width < 1 || layout.height < 1) {
      error_ = "a PNG cannot hold an image of no pixels";
      return false;
    }
    // Grey at 1 or 8 bits, indices at the file's own depth, or RGB.
    unsigned char depth = 8, colourType = 2, pixelBytes = 3;
    switch (kind_) {
      case Kind::kBilevel: depth = 1, colourType = 0, pixelBytes = 1; break;
      case Kind::kGray: colourType = 0, pixelBytes = 1; break;
      case Kind::kIndexed:
        depth = static_cast<unsigned char>(layout.bitsPerPixel), colourType = 3, pixelBytes = 1;
        break;
      case Kind::kRgb: break;
    }
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char ihdr[13] = {0};
    const uint32_t w = static_cast<uint32_t>(layout.width);
    const uint32_t h = static_cast<uint32_t>(layout.height);
    for (int i = 0; i < 4; ++i) {
      ihdr[i] = static_cast<unsigned char>(w >> (24 - 8 * i));
      ihdr[4 + i] = static_cast<unsigned char>(h >> (24 - 8 * i));
    }
    ihdr[8] = depth;
    ihdr[9] = colourType;
    bool ok = put(kSignature, sizeof kSignature) && writePngChunk(out_, "IHDR", ihdr, sizeof ihdr);
    if (ok && kind_ == Kind::kIndexed) {
      const int entries = 1 << layout.bitsPerPixel;
      unsigned char plte[3 * 256];
      for (int i = 0; i < entries; ++i) {
        plte[3 * i] = table_[i].r;
        plte[3 * i + 1] = table_[i].g;
        plte[3 * i + 2] = table_[i].b;
      }
      ok = writePngChunk(out_, "PLTE", plte, static_cast<size_t>(3 * entries));
    }
    if (!ok) return error_ = "cannot write the output", false;
    rowBytes_ = setUpPngRows();
    // Measured on photographs, charts and text pages: a filter per row pays
    // for rows of whole bytes a pixel (palette indices too); rows below 8
    // bits a pixel compress best unfiltered, and are small enough for level 9.
    const int level = level_ >= 0 ? level_ : depth == 8 ? 6 : 9;
    stream_.reset(new PngStream(out_, rowBytes_, pixelBytes, depth == 8, level));
    return true;
  }

  bool row(int32_t, const unsigned char* data) override {
    unsigned char* at = stream_->rowRoom();
    // The file's 1-, 4- and 8-bit rows are packed as PNG packs indices.
    if (kind_ == Kind::kIndexed)
      memcpy(at, data, rowBytes_);
    else
      packer_.pack(data, at);
    if (stream_->add()) return true;
    error_ = "cannot write the output";
    return false;
  }

  bool finish() override {
    if (stream_ == nullptr) return false;
    if (!stream_->finish() || !writePngChunk(out_, "IEND", nullptr, 0) || fflush(out_) != 0) {
      error_ = "cannot write the output";
      return false;
    }
    return true;
  }

 private:
  int level_;
  size_t rowBytes_ = 0;
  std::unique_ptr<PngStream> stream_;
};

}  // namespace

std::unique_ptr<ImageWriter> makePngWriter(OutputFormat format, FILE* out, int level) {
  return std::unique_ptr<ImageWriter>(new PngWriter(format, out, level));
}
#elif !defined(RASFLT_PNG_ZLIB)
bool readPng(const std::vector<unsigned char>&, Image*, uint64_t, std::string* why) {
  *why = "PNG is not supported in this build (PNM and PAM only)";
  return false;
}

std::unique_ptr<ImageWriter> makePngWriter(OutputFormat, FILE*, int) { return nullptr; }
#endif

}  // namespace rastool
