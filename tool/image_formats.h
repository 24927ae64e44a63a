// The codecs behind image_io.h, each in its own file: pnm.cpp reads and
// writes PNM and PAM, png.cpp reads and writes PNG (where the build has
// libpng). Not for use outside tool/.
#ifndef RASFLT_TOOL_IMAGE_FORMATS_H
#define RASFLT_TOOL_IMAGE_FORMATS_H

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "refhost/colour.h"
#include "refhost/pixels.h"
#include "tool/image_io.h"

namespace rastool {

// False with words in *why for an image larger than a raster file holds or
// this tool converts; checked before any pixel is allocated.
bool sizeOk(uint32_t width, uint32_t height, std::string* why);

// Readers of an image whose first bytes named the format; as readImage.
bool readPnm(const std::vector<unsigned char>& data, Image* image, std::string* why);
bool readPng(const std::vector<unsigned char>& data, Image* image, std::string* why);

enum class Kind { kBilevel, kGray, kIndexed, kRgb };

// What the writers share: the image kind a loaded layout makes, its colour
// table, and writing bytes with the error kept.
using refhost::Rgb;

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

// Writers for makeWriter: PNM, PGM, PPM, PNM and PAM; PNG (null where the
// build has no libpng).
std::unique_ptr<ImageWriter> makePnmWriter(OutputFormat format, FILE* out);
std::unique_ptr<ImageWriter> makePngWriter(OutputFormat format, FILE* out);

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGE_FORMATS_H
