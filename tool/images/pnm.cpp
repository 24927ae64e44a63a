// SPDX-License-Identifier: MIT
// PNM (P1 to P6) and PAM (P7): reading any of them, writing PBM, PGM, PPM
// and PAM.
#include "tool/images/pnm.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tool/images/samples.h"
#include "tool/platform/failure.h"

namespace rastool {

using refhost::Rgb;
namespace {

// Reads the numbers, bits and lines of a PNM header and of plain data from
// data[0 .. size), starting behind the two magic bytes.
class PnmParser {
 public:
  PnmParser(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  // Skips white space and comments, then reads a decimal number.
  bool number(uint32_t* value) {
    skipSpace();
    if (pos_ >= size_ || !isdigit(data_[pos_])) return false;
    uint64_t v = 0;
    while (pos_ < size_ && isdigit(data_[pos_])) {
      v = v * 10 + (data_[pos_++] - '0');
      if (v > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
  }
  // A single 0 or 1 of a plain PBM, with or without space between.
  bool bit(uint32_t* value) {
    skipSpace();
    if (pos_ >= size_ || (data_[pos_] != '0' && data_[pos_] != '1')) return false;
    *value = data_[pos_++] - '0';
    return true;
  }
  // The one white-space byte that ends a header.
  bool endOfHeader() {
    if (pos_ >= size_ || !isspace(data_[pos_])) return false;
    ++pos_;
    return true;
  }
  // The next line, without its newline; false at the end of the bytes.
  bool line(std::string* text) {
    if (pos_ >= size_) return false;
    size_t stop = pos_;
    while (stop < size_ && data_[stop] != '\n') ++stop;
    text->assign(reinterpret_cast<const char*>(data_) + pos_, stop - pos_);
    pos_ = stop < size_ ? stop + 1 : stop;
    return true;
  }
  size_t position() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }

 private:
  void skipSpace() {
    while (pos_ < size_) {
      if (isspace(data_[pos_])) {
        ++pos_;
      } else if (data_[pos_] == '#') {
        while (pos_ < size_ && data_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }
  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 2;
};

// The header of P1 to P6: width, height, maxval (not in PBM), and for the
// binary kinds the one white-space byte behind the last number.
bool parseNumberHeader(PnmParser* p, PnmHeader* h) {
  const bool bits = h->kind == '1' || h->kind == '4';
  if (!p->number(&h->width) || !p->number(&h->height)) return false;
  h->maxval = 1;
  if (!bits && (!p->number(&h->maxval) || h->maxval < 1 || h->maxval > 65535)) return false;
  if (!h->plain && !p->endOfHeader()) return false;
  h->samples = h->kind == '3' || h->kind == '6' ? 3 : 1;
  return true;
}

// The header of P7: lines of a keyword and a value up to ENDHDR; keywords
// other than WIDTH, HEIGHT, DEPTH and MAXVAL (TUPLTYPE) are not needed.
bool parsePamHeader(PnmParser* p, PnmHeader* h) {
  std::string text;
  if (!p->line(&text)) return false;  // the rest of the magic's line
  uint32_t depth = 0;
  h->maxval = 1;
  while (p->line(&text)) {
    if (text.empty() || text[0] == '#') continue;
    char key[32] = {0};
    char value[64] = {0};
    const int got = sscanf(text.c_str(), "%31s %63s", key, value);
    if (got >= 1 && strcmp(key, "ENDHDR") == 0) {
      if (depth < 1 || depth > 4 || h->maxval < 1 || h->maxval > 65535) return false;
      h->samples = depth;
      return true;
    }
    if (got < 2) continue;
    const uint32_t n = static_cast<uint32_t>(strtoul(value, nullptr, 10));
    if (strcmp(key, "WIDTH") == 0)
      h->width = n;
    else if (strcmp(key, "HEIGHT") == 0)
      h->height = n;
    else if (strcmp(key, "DEPTH") == 0)
      depth = n;
    else if (strcmp(key, "MAXVAL") == 0)
      h->maxval = n;
  }
  return false;
}

// Black is 1 in PBM's bits; the image holds it as a colour.
Rgb bitColour(uint32_t bit) { return bit ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; }

// P1 and P4: a bit a pixel.
bool readBits(const unsigned char* data, size_t size, const PnmHeader& h, Image* image,
              std::string* why) {
  const uint32_t width = h.width;
  if (h.kind == '4') {
    const size_t stride = (width + 7) / 8;
    const unsigned char* body = data + h.headerBytes;
    for (uint32_t y = 0; y < h.height; ++y) {
      const unsigned char* row = body + y * stride;
      Rgb* out = image->pixels.data() + static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x) out[x] = bitColour((row[x >> 3] >> (7 - (x & 7))) & 1);
    }
    return true;
  }
  PnmParser p(data, size);
  p.seek(static_cast<size_t>(h.headerBytes));
  for (Rgb& pixel : image->pixels) {
    uint32_t b;
    if (!p.bit(&b)) return failWith(why, "image data end early");
    pixel = bitColour(b);
  }
  return true;
}

// The words for a sample above its maxval.
bool aboveMaxval(uint32_t sample, uint32_t maxval, std::string* why) {
  *why = "sample " + std::to_string(sample) + " is above the maxval " + std::to_string(maxval);
  return false;
}

// P2, P3, P5, P6 and P7: one to four samples a pixel, of one byte (maxval
// up to 255) or two, high byte first; or plain, as decimal numbers. The
// alpha of a grey-and-alpha or a colour-and-alpha pixel is dropped.
bool readSamples(const unsigned char* data, size_t size, const PnmHeader& h, Image* image,
                 std::string* why) {
  PnmParser p(data, size);
  p.seek(static_cast<size_t>(h.headerBytes));
  const unsigned char* at = data + h.headerBytes;
  const bool wide = h.maxval > 255;
  uint32_t sample[4] = {0, 0, 0, 0};
  for (Rgb& pixel : image->pixels) {
    for (uint32_t c = 0; c < h.samples; ++c) {
      if (h.plain) {
        if (!p.number(&sample[c])) return failWith(why, "image data end early");
      } else if (wide) {
        sample[c] = static_cast<uint32_t>(at[0]) << 8 | at[1];
        at += 2;
      } else {
        sample[c] = *at++;
      }
      if (sample[c] > h.maxval) return aboveMaxval(sample[c], h.maxval, why);
    }
    if (h.samples >= 3) {
      pixel = Rgb{scaleSample(sample[0], h.maxval), scaleSample(sample[1], h.maxval),
                  scaleSample(sample[2], h.maxval)};
    } else {
      const uint8_t v = scaleSample(sample[0], h.maxval);
      pixel = Rgb{v, v, v};
    }
  }
  return true;
}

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

bool parsePnmHeader(const unsigned char* data, size_t size, PnmHeader* h, std::string* why) {
  *h = PnmHeader();
  h->kind = static_cast<char>(data[1]);
  h->plain = h->kind >= '1' && h->kind <= '3';
  PnmParser p(data, size);
  if (h->kind == '7' ? !parsePamHeader(&p, h) : !parseNumberHeader(&p, h)) {
    *why = h->kind == '7' ? "PAM header is broken" : "PNM header is broken";
    return false;
  }
  h->headerBytes = p.position();
  const uint64_t pixels = uint64_t{h->width} * h->height;
  if (h->kind == '4') {
    h->dataBytes = (uint64_t{h->width} + 7) / 8 * h->height;
  } else {
    // A plain sample takes at least one byte, a binary one one or two.
    h->dataBytes = pixels * h->samples * (!h->plain && h->maxval > 255 ? 2 : 1);
  }
  return true;
}

uint64_t pnmMostBytes(const PnmHeader& h) {
  if (!h.plain) return h.headerBytes + h.dataBytes;
  uint64_t digits = 1;
  for (uint32_t v = h.maxval; v >= 10; v /= 10) ++digits;
  // A header within sizeOk's bounds has fewer than 2^34 samples.
  return h.headerBytes + h.dataBytes * (digits + kPlainSampleSpace);
}

bool readPnm(const unsigned char* data, size_t size, const PnmHeader& header, Image* image,
             std::string* why) {
  image->width = static_cast<int32_t>(header.width);
  image->height = static_cast<int32_t>(header.height);
  image->pixels.assign(static_cast<size_t>(header.width) * header.height, Rgb{0, 0, 0});
  const bool ok = header.kind == '1' || header.kind == '4'
                      ? readBits(data, size, header, image, why)
                      : readSamples(data, size, header, image, why);
  if (!ok) std::vector<Rgb>().swap(image->pixels);
  return ok;
}

std::unique_ptr<ImageWriter> makePnmWriter(OutputFormat format, FILE* out, bool padAlpha) {
  return std::unique_ptr<ImageWriter>(new PnmWriter(format, out, padAlpha));
}

}  // namespace rastool
