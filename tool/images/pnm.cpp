// PNM (P1 to P6) and PAM (P7): reading any of them, writing PBM, PGM, PPM
// and PAM.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "tool/images/image_formats.h"

namespace rastool {

using refhost::Rgb;
namespace {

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

class PnmWriter : public WriterBase {
  // A PAM tuple type: its depth, maxval, name and the samples of its rows.
  struct TupleType {
    int depth;
    int maxval;
    const char* name;
    Samples samples;
  };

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
    Samples samples = Samples::kRgb;
    switch (f) {
      case OutputFormat::kPbm:
        snprintf(header, sizeof header, "P4\n%d %d\n", w, h);
        samples = Samples::kBlackBits;
        break;
      case OutputFormat::kPgm:
        snprintf(header, sizeof header, "P5\n%d %d\n255\n", w, h);
        samples = Samples::kGrey;
        break;
      case OutputFormat::kPpm: snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h); break;
      default: {
        const TupleType tuple = tupleType();
        snprintf(header, sizeof header,
                 "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n", w, h,
                 tuple.depth, tuple.maxval, tuple.name);
        samples = tuple.samples;
      }
    }
    setUpRows(samples);
    return put(header, strlen(header));
  }

  bool row(int32_t, const unsigned char* data) override { return packRow(data); }

  bool finish() override { return drain(); }

 private:
  // The PAM tuple type that holds the analysed kind exactly.
  TupleType tupleType() const {
    switch (kind_) {
      case Kind::kBilevel: return {1, 1, "BLACKANDWHITE", Samples::kWhiteBytes};
      case Kind::kGray: return {1, 255, "GRAYSCALE", Samples::kGrey};
      case Kind::kRgbAlpha: return {4, 255, "RGB_ALPHA", Samples::kRgba};
      default: return {3, 255, "RGB", Samples::kRgb};
    }
  }
};

}  // namespace

bool readPnm(const std::vector<unsigned char>& data, Image* image, uint64_t maxPixels,
             std::string* why) {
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
  if (!sizeOk(width, height, maxPixels, why)) return false;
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

bool rawPnmHeader(const unsigned char* head, size_t size, RawHeader* h) {
  if (size < 3 || head[0] != 'P' || (head[1] != '4' && head[1] != '5' && head[1] != '6'))
    return false;
  // The header ends inside `head` when a byte follows its last number.
  const std::vector<unsigned char> data(head, head + (size < 4096 ? size : 4096));
  PnmParser p(data);
  h->kind = static_cast<char>(head[1]);
  if (!p.number(&h->width) || !p.number(&h->height)) return false;
  if (h->kind != '4' && (!p.number(&h->maxval) || h->maxval < 1 || h->maxval > 65535)) return false;
  if (!p.endOfHeader()) return false;
  const uint64_t samples = h->kind == '6' ? 3 : 1;
  h->headerBytes = data.size() - p.remaining();
  h->bodyBytes = h->kind == '4'
                     ? (uint64_t{h->width} + 7) / 8 * h->height
                     : uint64_t{h->width} * h->height * samples * (h->maxval > 255 ? 2 : 1);
  return true;
}

bool rawPnmExtent(const unsigned char* head, size_t size, uint32_t* width, uint32_t* height,
                  uint64_t* bytes) {
  RawHeader h;
  if (!rawPnmHeader(head, size, &h)) return false;
  *width = h.width;
  *height = h.height;
  *bytes = h.headerBytes + h.bodyBytes;
  return true;
}

std::unique_ptr<ImageWriter> makePnmWriter(OutputFormat format, FILE* out, bool padAlpha) {
  return std::unique_ptr<ImageWriter>(new PnmWriter(format, out, padAlpha));
}

}  // namespace rastool
