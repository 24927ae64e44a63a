#include "tool/image_io.h"

#include <ctype.h>
#include <setjmp.h>
#include <string.h>

#if defined(RASFLT_HAVE_PNG)
#include <png.h>
#endif

namespace rastool {
namespace {

using refhost::Rgb;

uint8_t luminance(Rgb c) {
  return static_cast<uint8_t>((299u * c.r + 587u * c.g + 114u * c.b + 500u) / 1000u);
}

// ---- PNM and PAM reading ----------------------------------------------------

class PnmParser {
 public:
  explicit PnmParser(const std::vector<unsigned char>& data) : data_(data) {}

  // Skips white space and comments, then reads a decimal number.
  bool number(uint32_t* value) {
    skipSpace();
    if (pos_ >= data_.size() || !isdigit(data_[pos_])) return false;
    uint64_t v = 0;
    while (pos_ < data_.size() && isdigit(data_[pos_])) {
      v = v * 10 + (data_[pos_++] - '0');
      if (v > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
  }
  // A single 0 or 1 of a plain PBM, with or without space between.
  bool bit(uint32_t* value) {
    skipSpace();
    if (pos_ >= data_.size() || (data_[pos_] != '0' && data_[pos_] != '1')) return false;
    *value = data_[pos_++] - '0';
    return true;
  }
  // The one white-space byte that ends a raw header.
  bool endOfHeader() {
    if (pos_ >= data_.size() || !isspace(data_[pos_])) return false;
    ++pos_;
    return true;
  }
  bool line(std::string* text) {
    if (pos_ >= data_.size()) return false;
    const size_t end = pos_;
    size_t stop = end;
    while (stop < data_.size() && data_[stop] != '\n') ++stop;
    text->assign(reinterpret_cast<const char*>(data_.data()) + end, stop - end);
    pos_ = stop < data_.size() ? stop + 1 : stop;
    return true;
  }
  size_t remaining() const { return data_.size() - pos_; }
  const unsigned char* here() const { return data_.data() + pos_; }
  void skip(size_t n) { pos_ += n; }

 private:
  void skipSpace() {
    while (pos_ < data_.size()) {
      if (isspace(data_[pos_])) {
        ++pos_;
      } else if (data_[pos_] == '#') {
        while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }
  const std::vector<unsigned char>& data_;
  size_t pos_ = 2;
};

// Images beyond this many pixels are refused before anything is allocated:
// 2^28 pixels take 768 MiB as RGB, and a PNG that claims more may be a few
// bytes of deflate data that would unpack to gigabytes.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

bool sizeOk(uint32_t width, uint32_t height, std::string* why) {
  if (width > static_cast<uint32_t>(refhost::kMaxDimension) ||
      height > static_cast<uint32_t>(refhost::kMaxDimension)) {
    *why = "image is " + std::to_string(width) + " x " + std::to_string(height) +
           ", larger than a Sun raster file holds (65535 x 65535)";
    return false;
  }
  if (static_cast<uint64_t>(width) * height > kMaxPixels) {
    *why = "image is " + std::to_string(width) + " x " + std::to_string(height) +
           ", more pixels than this tool converts (2^28)";
    return false;
  }
  return true;
}

bool readPnm(const std::vector<unsigned char>& data, Image* image, std::string* why) {
  const char kind = static_cast<char>(data[1]);
  PnmParser p(data);
  uint32_t width = 0, height = 0, maxval = 1, depth = 0;
  if (kind == '7') {
    std::string text;
    bool ended = false;
    if (!p.line(&text)) return *why = "PAM header is broken", false;
    while (p.line(&text)) {
      if (text.empty() || text[0] == '#') continue;
      char key[32] = {0};
      char value[64] = {0};
      const int got = sscanf(text.c_str(), "%31s %63s", key, value);
      if (got >= 1 && strcmp(key, "ENDHDR") == 0) {
        ended = true;
        break;
      }
      if (got < 2) continue;
      const uint32_t n = static_cast<uint32_t>(strtoul(value, nullptr, 10));
      if (strcmp(key, "WIDTH") == 0)
        width = n;
      else if (strcmp(key, "HEIGHT") == 0)
        height = n;
      else if (strcmp(key, "DEPTH") == 0)
        depth = n;
      else if (strcmp(key, "MAXVAL") == 0)
        maxval = n;
    }
    if (!ended || depth < 1 || depth > 4 || maxval < 1 || maxval > 65535) {
      *why = "PAM header is broken";
      return false;
    }
  } else {
    if (!p.number(&width) || !p.number(&height)) return *why = "PNM header is broken", false;
    if (kind != '1' && kind != '4') {
      if (!p.number(&maxval) || maxval < 1 || maxval > 65535) {
        *why = "PNM header is broken";
        return false;
      }
    }
    depth = (kind == '3' || kind == '6') ? 3 : 1;
    if (kind >= '4' && !p.endOfHeader()) return *why = "PNM header is broken", false;
  }
  if (!sizeOk(width, height, why)) return false;
  // Every pixel takes at least one byte of the data, whatever the format.
  const uint64_t leastBytes =
      kind == '4' ? (uint64_t{width} + 7) / 8 * height : uint64_t{width} * height * depth;
  if (p.remaining() < leastBytes) return *why = "image data end early", false;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pixels.assign(static_cast<size_t>(width) * height, Rgb{0, 0, 0});
  const auto scale = [maxval](uint32_t v) {
    if (v > maxval) v = maxval;
    return static_cast<uint8_t>((v * 255u + maxval / 2) / maxval);
  };
  const char* kShort = "image data end early";
  if (kind == '4') {
    const size_t stride = (width + 7) / 8;
    if (p.remaining() < stride * height) return *why = kShort, false;
    for (uint32_t y = 0; y < height; ++y) {
      const unsigned char* row = p.here() + y * stride;
      for (uint32_t x = 0; x < width; ++x) {
        const bool black = (row[x >> 3] >> (7 - (x & 7))) & 1;
        image->pixels[y * width + x] = black ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
      }
    }
    return true;
  }
  const bool plain = kind >= '1' && kind <= '3';
  const size_t sampleBytes = maxval > 255 ? 2 : 1;
  if (!plain && p.remaining() < static_cast<size_t>(width) * height * depth * sampleBytes) {
    *why = kShort;
    return false;
  }
  uint32_t sample[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    for (uint32_t c = 0; c < depth; ++c) {
      if (kind == '1') {
        uint32_t b;
        if (!p.bit(&b)) return *why = kShort, false;
        sample[c] = b ? 0 : 1;  // 1 is black in PBM
      } else if (plain) {
        if (!p.number(&sample[c])) return *why = kShort, false;
      } else if (sampleBytes == 2) {
        sample[c] = static_cast<uint32_t>(p.here()[0]) << 8 | p.here()[1];
        p.skip(2);
      } else {
        sample[c] = p.here()[0];
        p.skip(1);
      }
    }
    if (depth >= 3) {
      image->pixels[i] = Rgb{scale(sample[0]), scale(sample[1]), scale(sample[2])};
    } else {
      const uint8_t v = scale(sample[0]);  // the alpha of a two-sample tuple is dropped
      image->pixels[i] = Rgb{v, v, v};
    }
  }
  return true;
}

// ---- PNG --------------------------------------------------------------------

#if defined(RASFLT_HAVE_PNG)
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

bool readPng(const std::vector<unsigned char>& data, Image* image, std::string* why) {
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
  if (!sizeOk(width, height, why)) {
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
#endif

// ---- Writers ----------------------------------------------------------------

enum class Kind { kBilevel, kGray, kIndexed, kRgb };

class WriterBase : public ImageWriter {
 public:
  WriterBase(OutputFormat format, FILE* out) : format_(format), out_(out) {}
  const std::string& error() const override { return error_; }

 protected:
  bool analyse(const refhost::ImageLayout& layout) {
    layout_ = layout;
    colours_.assign(static_cast<size_t>(layout.width), Rgb{0, 0, 0});
    if (layout.bitsPerPixel > 8) {
      kind_ = Kind::kRgb;
      return true;
    }
    const uint32_t entries = 1u << layout.bitsPerPixel;
    bool grey = true;
    for (uint32_t i = 0; i < entries; ++i) {
      table_[i] = refhost::paletteColour(layout, i);
      grey = grey && table_[i].r == table_[i].g && table_[i].g == table_[i].b;
    }
    kind_ = grey ? Kind::kGray : Kind::kIndexed;
    if (grey && entries == 2 && table_[0].r != table_[1].r &&
        (table_[0].r == 0 || table_[0].r == 255) && (table_[1].r == 0 || table_[1].r == 255)) {
      kind_ = Kind::kBilevel;
    }
    return true;
  }
  bool put(const void* data, size_t n) {
    if (n != 0 && fwrite(data, 1, n, out_) != n) {
      error_ = "cannot write the output";
      return false;
    }
    return true;
  }

  OutputFormat format_;
  FILE* out_;
  std::string error_;
  refhost::ImageLayout layout_;
  Kind kind_ = Kind::kRgb;
  Rgb table_[256];
  std::vector<Rgb> colours_;
  std::vector<unsigned char> line_;
};

class PnmWriter : public WriterBase {
 public:
  using WriterBase::WriterBase;

  bool begin(const refhost::ImageLayout& layout) override {
    analyse(layout);
    OutputFormat f = format_;
    if (f == OutputFormat::kPnm) {
      f = kind_ == Kind::kBilevel ? OutputFormat::kPbm
          : kind_ == Kind::kGray  ? OutputFormat::kPgm
                                  : OutputFormat::kPpm;
    }
    format_ = f;
    char header[160];
    const int w = layout.width, h = layout.height;
    switch (f) {
      case OutputFormat::kPbm: snprintf(header, sizeof header, "P4\n%d %d\n", w, h); break;
      case OutputFormat::kPgm: snprintf(header, sizeof header, "P5\n%d %d\n255\n", w, h); break;
      case OutputFormat::kPpm: snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h); break;
      default:
        pam_ = kind_ == Kind::kBilevel ? 0 : kind_ == Kind::kGray ? 1 : 2;
        snprintf(header, sizeof header,
                 "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n", w, h,
                 pam_ == 2 ? 3 : 1, pam_ == 0 ? 1 : 255,
                 pam_ == 0   ? "BLACKANDWHITE"
                 : pam_ == 1 ? "GRAYSCALE"
                             : "RGB");
    }
    return put(header, strlen(header));
  }

  bool row(int32_t, const unsigned char* data) override {
    refhost::rowColours(layout_, data, colours_.data());
    const size_t w = colours_.size();
    line_.clear();
    switch (format_) {
      case OutputFormat::kPbm:
        line_.assign((w + 7) / 8, 0);
        for (size_t x = 0; x < w; ++x) {
          if (luminance(colours_[x]) < 128)
            line_[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
        }
        break;
      case OutputFormat::kPgm:
        for (size_t x = 0; x < w; ++x) line_.push_back(luminance(colours_[x]));
        break;
      case OutputFormat::kPpm:
        for (size_t x = 0; x < w; ++x) {
          line_.push_back(colours_[x].r);
          line_.push_back(colours_[x].g);
          line_.push_back(colours_[x].b);
        }
        break;
      default:
        for (size_t x = 0; x < w; ++x) {
          if (pam_ == 0) {
            line_.push_back(luminance(colours_[x]) < 128 ? 0 : 1);
          } else if (pam_ == 1) {
            line_.push_back(luminance(colours_[x]));
          } else {
            line_.push_back(colours_[x].r);
            line_.push_back(colours_[x].g);
            line_.push_back(colours_[x].b);
          }
        }
    }
    return put(line_.data(), line_.size());
  }

  bool finish() override {
    if (fflush(out_) != 0) {
      error_ = "cannot write the output";
      return false;
    }
    return error_.empty();
  }

 private:
  int pam_ = 2;
};

#if defined(RASFLT_HAVE_PNG)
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
    return true;
  }

  bool row(int32_t, const unsigned char* data) override {
    const size_t w = colours_.size();
    line_.clear();
    if (kind_ == Kind::kIndexed) {
      // The file's 1-, 4- and 8-bit rows are packed as PNG packs indices.
      line_.assign(data, data + refhost::rowBytes(layout_.bitsPerPixel, layout_.width));
    } else {
      refhost::rowColours(layout_, data, colours_.data());
      if (kind_ == Kind::kBilevel) {
        line_.assign((w + 7) / 8, 0);
        for (size_t x = 0; x < w; ++x) {
          if (colours_[x].r != 0) line_[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
        }
      } else if (kind_ == Kind::kGray) {
        for (size_t x = 0; x < w; ++x) line_.push_back(colours_[x].r);
      } else {
        for (size_t x = 0; x < w; ++x) {
          line_.push_back(colours_[x].r);
          line_.push_back(colours_[x].g);
          line_.push_back(colours_[x].b);
        }
      }
    }
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_row(png_, line_.data());
    return true;
  }

  bool finish() override {
    if (png_ == nullptr) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_end(png_, info_);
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
#endif

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool havePng() {
#if defined(RASFLT_HAVE_PNG)
  return true;
#else
  return false;
#endif
}

bool readImage(const std::vector<unsigned char>& data, Image* image, std::string* why) {
  static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() >= 8 && memcmp(data.data(), kPngSignature, 8) == 0) {
#if defined(RASFLT_HAVE_PNG)
    return readPng(data, image, why);
#else
    *why = "PNG is not supported in this build (PNM and PAM only)";
    return false;
#endif
  }
  if (data.size() >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') {
    return readPnm(data, image, why);
  }
  if (data.size() >= 4 && data[0] == 0x59 && data[1] == 0xA6 && data[2] == 0x6A &&
      data[3] == 0x95) {
    *why = "is a Sun raster file already (give a PNG, PNM or PAM image)";
    return false;
  }
  *why = "not a PNG, PNM or PAM image";
  return false;
}

OutputFormat formatFromWord(const std::string& word) {
  const std::string w = lower(word);
  if (w == "png") return OutputFormat::kPng;
  if (w == "pbm") return OutputFormat::kPbm;
  if (w == "pgm") return OutputFormat::kPgm;
  if (w == "ppm") return OutputFormat::kPpm;
  if (w == "pnm") return OutputFormat::kPnm;
  if (w == "pam") return OutputFormat::kPam;
  return OutputFormat::kUnknown;
}

OutputFormat formatFromName(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return OutputFormat::kUnknown;
  }
  return formatFromWord(path.substr(dot + 1));
}

std::unique_ptr<ImageWriter> makeWriter(OutputFormat format, FILE* out) {
  switch (format) {
    case OutputFormat::kUnknown: return nullptr;
    case OutputFormat::kPng:
#if defined(RASFLT_HAVE_PNG)
      return std::unique_ptr<ImageWriter>(new PngWriter(format, out));
#else
      return nullptr;
#endif
    default: return std::unique_ptr<ImageWriter>(new PnmWriter(format, out));
  }
}

}  // namespace rastool
