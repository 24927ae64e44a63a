// SPDX-License-Identifier: MIT
// The codecs behind image_io.h, each in its own file: pnm.cpp reads and
// writes PNM and PAM; png.cpp writes PNG, png_read_libpng.cpp (Linux) or
// png_read_stb.cpp (Windows) reads it. Not for use outside tool/images/.
#ifndef RASFLT_TOOL_IMAGES_IMAGE_FORMATS_H
#define RASFLT_TOOL_IMAGES_IMAGE_FORMATS_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "raster/rows.h"
#include "refhost/colour.h"
#include "refhost/pixels.h"
#include "tool/images/image_io.h"
#include "tool/images/row_pack.h"

namespace rastool {

// False with words in *why for an image larger than a raster file holds or
// this tool converts; checked before any pixel is allocated.
bool sizeOk(uint32_t width, uint32_t height, uint64_t maxPixels, std::string* why);

// The first eight bytes of every PNG.
extern const unsigned char kPngSignature[8];

// Readers of an image whose first bytes named the format; as readImage.
// readPnm takes the header parsePnmHeader read from data[0 .. size).
bool readPnm(const unsigned char* data, size_t size, const PnmHeader& header, Image* image,
             std::string* why);
bool readPng(const std::vector<unsigned char>& data, Image* image, uint64_t maxPixels,
             std::string* why);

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

// Writers for makeWriter: PBM, PGM, PPM, PNM and PAM; PNG (null where the
// build has no PNG).
std::unique_ptr<ImageWriter> makePnmWriter(OutputFormat format, FILE* out, bool padAlpha);
std::unique_ptr<ImageWriter> makePngWriter(OutputFormat format, FILE* out, int level,
                                           bool padAlpha);

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_IMAGE_FORMATS_H
