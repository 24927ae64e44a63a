// SPDX-License-Identifier: MIT
// What the image readers and writers share: the image an encode reads, the
// limits on its size, the output formats, and the writer's interface with
// the base its PNM and PNG writers build on.
#ifndef RASFLT_TOOL_IMAGES_IMAGE_H
#define RASFLT_TOOL_IMAGES_IMAGE_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "raster/rows.h"
#include "refhost/colour.h"
#include "refhost/load.h"
#include "refhost/pixels.h"
#include "tool/images/row_pack.h"

namespace rastool {

// The most pixels an image may have unless asked otherwise: 2^28 pixels
// take 768 MiB as RGB.
constexpr int kDefaultMaxPixelsPower = 28;
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << kDefaultMaxPixelsPower;

// An image read for encoding: 8-bit red, green and blue samples. Alpha is
// dropped; samples of another maxval than 255 are scaled to 8 bits,
// rounded to nearest, alike from PNG and PNM (scaleSample, images/samples.h).
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<refhost::Rgb> pixels;  // width x height, top row first
};

// False with words in *why for an image larger than a raster file holds or
// this tool converts; checked before any pixel is allocated.
bool sizeOk(uint32_t width, uint32_t height, uint64_t maxPixels, std::string* why);

// The formats decode writes.
enum class OutputFormat { kUnknown, kPng, kPbm, kPgm, kPpm, kPnm, kPam };

// A row sink that writes the loaded image to an open file as it arrives.
//   png  indexed PNG for colour palettes, grey for grey palettes and 1-bit
//        black and white, RGB for 24 and 32 bits
//   pnm  PBM, PGM or PPM, whichever holds the image exactly
//   pbm, pgm, ppm  that format; colours are made grey (luminance) for PGM,
//        and black or white (luminance below half is black) for PBM
//   pam  BLACKANDWHITE, GRAYSCALE or RGB, whichever holds it exactly
// With padAlpha a 32-bit image's pad byte (where the layout reads it) goes
// out as alpha: PNG RGBA, PAM RGB_ALPHA; PBM, PGM and PPM have no place for
// it and drop it, and other depths have no pad byte.
// error() tells what went wrong: "cannot write the output: " and the
// system's reason, ...
class ImageWriter : public refhost::RowSink {
 public:
  virtual bool finish() = 0;  // after the last row; false on a write error
  virtual const std::string& error() const = 0;
};

// Words for a write, flush or close of the output that failed with the
// system's error number `error` (errno at once): "cannot write the output:
// No space left on device", without the reason when there is none.
inline std::string writeFailure(int error) {
  std::string words = "cannot write the output";
  if (error != 0) words += std::string(": ") + strerror(error);
  return words;
}

// kRgbAlpha: a 32-bit image whose pad byte goes out as alpha.
enum class Kind { kBilevel, kGray, kIndexed, kRgb, kRgbAlpha };

// What the writers share: the image kind a loaded layout makes, its colour
// table, a row packer, and an output buffer written in large blocks with
// the error kept. With `padAlpha` a 32-bit image is kRgbAlpha.
class WriterBase : public ImageWriter {
 public:
  WriterBase(OutputFormat format, FILE* out, bool padAlpha)
      : format_(format), out_(out), padAlpha_(padAlpha) {}
  const std::string& error() const override { return error_; }

 protected:
  // The output buffer's size: rows gather there and go out in writes of
  // about this many bytes.
  static constexpr size_t kBufferBytes = size_t{1} << 20;

  bool analyse(const refhost::ImageLayout& layout) {
    layout_ = layout;
    if (layout.bitsPerPixel > 8) {
      kind_ = padAlpha_ && layout.bitsPerPixel == 32 ? Kind::kRgbAlpha : Kind::kRgb;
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
  // Sets the packer up for `samples` of the analysed layout and the buffer
  // for its rows.
  void setUpRows(Samples samples) {
    packer_.setUp(layout_, table_, samples);
    const size_t room = packer_.bytes() + RowPacker::kSlack;
    buffer_.resize(room > kBufferBytes ? room : kBufferBytes);
    held_ = 0;
  }
  // Sets the packer up for a PNG row of the analysed kind (indexed rows go
  // out as the file packs them) and returns the bytes of one PNG row.
  size_t setUpPngRows() {
    if (kind_ == Kind::kIndexed) {
      return static_cast<size_t>(rasflt::rowBytesFor(layout_.bitsPerPixel, layout_.width));
    }
    packer_.setUp(layout_, table_,
                  kind_ == Kind::kBilevel    ? Samples::kWhiteBits
                  : kind_ == Kind::kGray     ? Samples::kGrey
                  : kind_ == Kind::kRgbAlpha ? Samples::kRgba
                                             : Samples::kRgb);
    return packer_.bytes();
  }
  // Room for one packed row (and the packer's slack) in the buffer, making
  // it by writing out what the buffer holds; null after a write error.
  unsigned char* rowRoom() {
    if (buffer_.size() - held_ < packer_.bytes() + RowPacker::kSlack && !flush()) return nullptr;
    return buffer_.data() + held_;
  }
  // Packs `row` into the buffer. False after a write error.
  bool packRow(const unsigned char* row) {
    unsigned char* at = rowRoom();
    if (at == nullptr) return false;
    packer_.pack(row, at);
    held_ += packer_.bytes();
    return true;
  }
  // Writes out what the buffer holds.
  bool flush() {
    const size_t n = held_;
    held_ = 0;
    return put(buffer_.data(), n);
  }
  bool put(const void* data, size_t n) {
    if (!error_.empty()) return false;
    errno = 0;
    if (n != 0 && fwrite(data, 1, n, out_) != n) return writeFailed();
    return true;
  }
  // Writes out what the buffer and the stream hold.
  bool drain() {
    if (!flush()) return false;
    errno = 0;
    return fflush(out_) == 0 || writeFailed();
  }
  // Keeps the words of the write that just failed, with errno's reason;
  // false.
  bool writeFailed() {
    const int error = errno;
    if (error_.empty()) error_ = writeFailure(error);
    return false;
  }

  OutputFormat format_;
  FILE* out_;
  bool padAlpha_;
  std::string error_;
  refhost::ImageLayout layout_;
  Kind kind_ = Kind::kRgb;
  refhost::Rgb table_[256];
  RowPacker packer_;
  std::vector<unsigned char> buffer_;
  size_t held_ = 0;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_IMAGE_H
