// PNG through libpng, where the build has it: reading any PNG as RGB,
// writing indexed, grey, 1-bit or RGB PNG.
#include <setjmp.h>
#include <string.h>

#include "tool/image_formats.h"

#if defined(RASFLT_HAVE_PNG)
#include <png.h>

#include "raster/rows.h"
#endif

namespace rastool {

#if defined(RASFLT_HAVE_PNG)
namespace {

// Decodes a PNG held in memory into RGB pixels, and encodes rows handed over one at a time to an
// open stream. libpng reports errors by a jump: pngError stores the message in the caller's
// string, then returns control to the latest setjmp, so each function that calls into libpng sets
// its own. A writer is used in the order begin, row for each line, finish; its destructor frees
// the libpng state however far it got.
struct MemoryReader {
  const std::vector<unsigned char>* data;
  size_t pos;
};

// Compares with the bytes left rather than adding to pos, so a huge length cannot wrap round. pos
// therefore never passes the end of the data.
void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  MemoryReader* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (r->data->size() - r->pos < length) png_error(png, "image data end early");
  memcpy(out, r->data->data() + r->pos, length);
  r->pos += length;
}

// libpng requires that an error handler does not return to it, hence the jump.
void pngError(png_structp png, png_const_charp message) {
  std::string* why = static_cast<std::string*>(png_get_error_ptr(png));
  *why = std::string("PNG: ") + message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

bool readPng(const std::vector<unsigned char>& data, Image* image, std::string* why) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, why, pngError, pngWarning);
  if (png == nullptr) return *why = "not enough memory", false;
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&data, 0};
  // Declared before setjmp, so that a jump back does not skip its construction or destruction and
  // the row table is freed on the error path too.
  std::vector<png_bytep> rows;
  // Reached a second time, with a nonzero value, for an error in any libpng call below; the one
  // exit frees both structures.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (why->empty()) *why = "PNG is broken";
    return false;
  }
  png_set_read_fn(png, &reader, readFromMemory);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Checked before the dimensions are narrowed to int32_t and before memory is taken for the
  // pixels.
  if (!sizeOk(width, height, why)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // These requests bring each kind of PNG to 8-bit RGB: palettes and low-bit grey are expanded,
  // 16-bit samples cut to 8, alpha dropped without blending, and grey tripled. They must precede
  // png_read_update_info, which applies them to the row layout; otherwise rows would not match the
  // 3 bytes a pixel set aside below.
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
    // The rows point straight into image->pixels, which must not be resized until reading ends.
    rows[y] = reinterpret_cast<png_bytep>(image->pixels.data() + static_cast<size_t>(y) * width);
  }
  png_read_image(png, rows.data());
  // Reads on to the closing chunk, so a file cut off after its last row still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

namespace {

class PngWriter : public WriterBase {
 public:
  using WriterBase::WriterBase;
  ~PngWriter() override {
    if (png_ != nullptr) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
  }

  bool begin(const refhost::ImageLayout& layout) override {
    analyse(layout);
    if (layout.width < 1 || layout.height < 1) {
      error_ = "a PNG cannot hold an image of no pixels";
      return false;
    }
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, pngError, pngWarning);
    if (png_ == nullptr) return error_ = "not enough memory", false;
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return error_ = "not enough memory", false;
    // An error in any call below comes back here, with its message already in error_ through
    // pngError.
    if (setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, out_);
    const png_uint_32 w = static_cast<png_uint_32>(layout.width);
    const png_uint_32 h = static_cast<png_uint_32>(layout.height);
    switch (kind_) {
      case Kind::kBilevel:
        png_set_IHDR(png_, info_, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        break;
      case Kind::kGray:
        png_set_IHDR(png_, info_, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        break;
      case Kind::kIndexed: {
        // 1, 4 or 8 bits give 2, 16 or 256 entries; plte has room for no more than 8 bits.
        const int entries = 1 << layout.bitsPerPixel;
        png_color plte[256];
        for (int i = 0; i < entries; ++i)
          plte[i] = png_color{table_[i].r, table_[i].g, table_[i].b};
        png_set_IHDR(png_, info_, w, h, layout.bitsPerPixel, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png_, info_, plte, entries);
        break;
      }
      case Kind::kRgb:
        png_set_IHDR(png_, info_, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        break;
    }
    png_write_info(png_, info_);
    // Indexed images also fall to kRgb here, but row() passes their data on without using the
    // packer.
    setUpRows(kind_ == Kind::kBilevel ? Samples::kWhiteBits
              : kind_ == Kind::kGray  ? Samples::kGrey
                                      : Samples::kRgb);
    return true;
  }

  bool row(int32_t, const unsigned char* data) override {
    // The file's 1-, 4- and 8-bit rows are packed as PNG packs indices;
    // every other kind is packed into the buffer first.
    if (kind_ != Kind::kIndexed) packer_.pack(data, buffer_.data());
    return writeRow(kind_ == Kind::kIndexed ? data : buffer_.data());
  }

  bool writeRow(const unsigned char* line) {
    // Set again for each row, since the return point made in begin() is invalid once begin() has
    // returned.
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_row(png_, line);
    return true;
  }

  bool finish() override {
    if (png_ == nullptr) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_end(png_, info_);
    // libpng writes through the stream's buffer, so a full disk may show only at this flush.
    if (fflush(out_) != 0) {
      error_ = "cannot write the output";
      return false;
    }
    return true;
  }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

std::unique_ptr<ImageWriter> makePngWriter(OutputFormat format, FILE* out) {
  return std::unique_ptr<ImageWriter>(new PngWriter(format, out));
}
#else
bool readPng(const std::vector<unsigned char>&, Image*, std::string* why) {
  *why = "PNG is not supported in this build (PNM and PAM only)";
  return false;
}

std::unique_ptr<ImageWriter> makePngWriter(OutputFormat, FILE*) { return nullptr; }
#endif

}  // namespace rastool
