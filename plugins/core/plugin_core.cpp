// SPDX-License-Identifier: MIT
#include "plugins/core/plugin_core.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/core/kernel.h"
#include "rasflt/rasflt.h"
#include "raster/byterun.h"
#include "raster/header.h"
#include "raster/rows.h"
#include "refhost/diagnose.h"
#include "refhost/load.h"
#include "refhost/pixels.h"
#include "refhost/save.h"

namespace {

using refhost::Rgb;

// The module linked into the plugin: its entry points as a host holds them.
refhost::Module linkedModule() {
  refhost::Module module;
  module.info = fltInfo;
  module.load = fltLoad;
  module.save = fltSave;
  return module;
}

void setError(char* error, const std::string& words) {
  snprintf(error, RASFLT_PLUGIN_ERROR_SIZE, "%s", words.c_str());
}

std::string rowOf(uint64_t row, uint64_t height) {
  return "row " + std::to_string(row + 1) + " of " + std::to_string(height);
}

// The words for a probe (probed == false) or a load that failed with
// `status`, as rastool gives them.
std::string failureWords(int32_t status, bool probed, const unsigned char* header, uint64_t size,
                         int32_t depth) {
  if (status == FLT_ERR_READ) {
    if (size == 0) return "empty file";
    if (size < rasflt::kHeaderSize)
      return probed ? "file ends inside the header" : "too short to be a Sun raster file";
    if (rasflt::kHeaderSize + uint64_t{rasflt::readHeader(header).mapLength} > size)
      return "file ends inside the colour map";
  }
  return refhost::statusWords(status, depth);
}

// The first 32 bytes of the input (zeros where it holds fewer); false on a
// read error.
bool readHeaderBytes(const RasfltInput& input, unsigned char* header) {
  memset(header, 0, rasflt::kHeaderSize);
  const uint32_t n =
      input.size < rasflt::kHeaderSize ? static_cast<uint32_t>(input.size) : rasflt::kHeaderSize;
  if (input.bytes != nullptr) {
    memcpy(header, input.bytes, n);
    return true;
  }
  return n == 0 || input.read(input.data, 0, header, n) == n;
}

// A byte source for decodeByteRunsTo over an input read in blocks (zeros
// past its end, and after a read error, which `failed` tells).
class InputSource {
 public:
  InputSource(const RasfltInput& input, uint64_t from) : input_(input), at_(from), block_(kBlock) {}
  unsigned char next() {
    if (index_ == held_ && !refill()) return 0;
    return block_[index_++];
  }
  const unsigned char* peek(uint32_t* available) {
    if (index_ == held_) refill();
    *available = held_ - index_;
    return block_.data() + index_;
  }
  void skip(uint32_t n) { index_ += n; }
  bool failed() const { return failed_; }

 private:
  static constexpr uint32_t kBlock = uint32_t{1} << 20;
  bool refill() {
    const uint64_t left = at_ < input_.size ? input_.size - at_ : 0;
    const uint32_t want = left < kBlock ? static_cast<uint32_t>(left) : kBlock;
    const uint32_t got = want > 0 ? input_.read(input_.data, at_, block_.data(), want) : 0;
    failed_ = failed_ || got < want;
    at_ += got;
    held_ = got;
    index_ = 0;
    return held_ > 0;
  }
  const RasfltInput& input_;
  uint64_t at_;
  std::vector<unsigned char> block_;
  uint32_t held_ = 0;
  uint32_t index_ = 0;
  bool failed_ = false;
};

// The probe and the checks of the header that come before any pixel: fills
// *format and *info (size, depth, natural format). False with words in
// `error`.
bool checkHeader(const unsigned char* header, uint64_t size, FltFormatInfo* format,
                 RasfltImageInfo* info, char* error) {
  memset(format, 0, sizeof *format);
  const int32_t status = refhost::probeFile(linkedModule(), rasplug::kInputName, format);
  if (status != FLT_SUCCESS) {
    setError(error, failureWords(status, false, header, size, 0));
    return false;
  }
  const rasflt::StoredHeader stored = rasflt::readStoredHeader(header);
  const int32_t depth = format->bitsPerPixel;
  if (format->width <= 0 || format->height <= 0) {
    setError(error, "image has no pixels");
    return false;
  }
  // The module reads only the low 16 bits: a larger size would give a part
  // of the image as if it were all.
  if (stored.at(rasflt::kFieldWidth) > 0xFFFF || stored.at(rasflt::kFieldHeight) > 0xFFFF) {
    setError(error, "refused: its width or height is beyond what the module reads");
    return false;
  }
  if (!rasflt::hasRowLayout(depth)) {
    setError(error, refhost::statusWords(FLT_ERR_BPP, depth));
    return false;
  }
  const uint64_t pixels = uint64_t(format->width) * uint64_t(format->height);
  if (pixels > RASFLT_PLUGIN_MAX_PIXELS) {
    setError(error, std::to_string(format->width) + " x " + std::to_string(format->height) +
                        " pixels is more than a plugin reads (" +
                        std::to_string(RASFLT_PLUGIN_MAX_PIXELS) + ")");
    return false;
  }
  memset(info, 0, sizeof *info);
  info->width = format->width;
  info->height = format->height;
  info->depth = depth;
  info->natural = depth == 1   ? RASFLT_PIXELS_MONO
                  : depth <= 8 ? RASFLT_PIXELS_INDEX8
                               : RASFLT_PIXELS_XRGB32;
  return true;
}

// The loader hands on zeros where a file's pixel data end early; such a
// file is refused, as rastool refuses it. Words in `error` for one.
bool pixelDataComplete(const RasfltInput& input, const unsigned char* header, char* error) {
  const rasflt::RasterHeader h = rasflt::readHeader(header);
  const uint64_t dataStart = uint64_t{rasflt::kHeaderSize} + h.mapLength;
  if (dataStart > input.size) return true;  // the load says why
  const uint64_t dataBytes = input.size - dataStart;
  const uint64_t rowBytes = rasflt::rowBytesFor(static_cast<int32_t>(h.depth), h.width);
  const uint64_t evenStride = rasflt::evenRowStride(rowBytes);
  const uint64_t imageBytes = uint64_t{h.height} * evenStride;
  if (h.type != rasflt::kTypeByteEncoded) {
    const uint64_t stride = rasflt::storedRowStride(h.type, dataBytes, h.height, rowBytes);
    if (dataBytes >= uint64_t{h.height} * stride) return true;
    setError(error,
             "file ends inside the pixel data (" + rowOf(dataBytes / evenStride, h.height) + ")");
    return false;
  }
  rasflt::CountingOutput counted(imageBytes);
  const uint32_t inputCount =
      dataBytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(dataBytes);
  uint64_t present;
  if (input.bytes != nullptr) {
    rasflt::MemorySource source(input.bytes + dataStart, dataBytes);
    present = rasflt::decodeByteRunsTo(source, inputCount, counted);
  } else {
    InputSource source(input, dataStart);
    present = rasflt::decodeByteRunsTo(source, inputCount, counted);
    if (source.failed()) {
      setError(error, "cannot be read");
      return false;
    }
  }
  if (present >= imageBytes) return true;
  setError(error, "byte-run data end inside the pixel data (" +
                      rowOf(present / evenStride, h.height) + ")");
  return false;
}

uint32_t packed(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// The colour of a 32-bit pixel's bytes b[0 .. 4): the colour bytes follow
// the pad byte, or come first with padLast, in the file's colour order.
Rgb colourOf32(const unsigned char* b, bool padLast, int32_t colorOrder) {
  const unsigned char* c = padLast ? b : b + 1;
  if (colorOrder == FLT_ORDER_RGB) return Rgb{c[0], c[1], c[2]};
  return Rgb{c[2], c[1], c[0]};
}

// Puts the rows the module hands over into the toolkit's pixels, telling
// the toolkit as they become final. A 32-bit image's rows are held back,
// as rastool holds them, only while every pixel so far ends in a zero:
// such a pixel's first three bytes are kept in its place in the target
// (which has room for three), and read pad first or pad last once that is
// known.
class TargetSink : public refhost::RowSink {
 public:
  TargetSink(const RasfltReader* reader, RasfltImageInfo* info, char* error)
      : reader_(reader), info_(info), error_(error) {}

  bool begin(const refhost::ImageLayout& layout) override {
    layout_ = layout;
    if (info_->depth <= 8) {
      info_->colours = 1 << info_->depth;
      for (int32_t i = 0; i < info_->colours; ++i) {
        table_[i] = refhost::paletteColour(layout, static_cast<uint32_t>(i));
        info_->palette[i] = packed(table_[i]);
      }
    }
    memset(&target_, 0, sizeof target_);
    if (reader_->begin(reader_->data, info_, &target_, error_) != 1) {
      if (error_[0] == '\0') setError(error_, "not enough memory for the image");
      return false;
    }
    const int kind = target_.kind;
    const bool fits = kind == RASFLT_PIXELS_RGB24 || kind == info_->natural;
    if (!fits || target_.pixels == nullptr) {
      setError(error_, "internal error: the toolkit's image does not fit the file");
      return false;
    }
    return true;
  }

  bool row(int32_t y, const unsigned char* data) override {
    unsigned char* out = target_.pixels + static_cast<size_t>(y) * target_.stride;
    if (info_->depth == 32 && !decided_) {
      pad_.add(data, static_cast<size_t>(info_->width));
      if (!pad_.settled()) {
        hold(data, out);
        return true;
      }
      decided_ = true;  // a pixel ends in another byte: the pad byte is first
      for (int32_t held = 0; held < y; ++held) release(held);
      put(data, out);
      tell(0, y + 1);
      return true;
    }
    put(data, out);
    tell(y, 1);
    return true;
  }

  bool end() override {
    if (info_->depth == 32 && !decided_) {
      decided_ = true;
      padLast_ = pad_.padLast();
      for (int32_t y = 0; y < info_->height; ++y) release(y);
      tell(0, info_->height);
    }
    return true;
  }

 private:
  void tell(int32_t first, int32_t count) {
    if (reader_->rows != nullptr) reader_->rows(reader_->data, first, count);
  }

  void put(const unsigned char* row, unsigned char* out) {
    const int32_t width = info_->width;
    const int32_t depth = info_->depth;
    const int32_t order = layout_.colorOrder;
    switch (target_.kind) {
      case RASFLT_PIXELS_MONO:
        memcpy(out, row, static_cast<size_t>(rasflt::rowBytesFor(1, width)));
        return;
      case RASFLT_PIXELS_INDEX8:
        if (depth == 8) {
          memcpy(out, row, static_cast<size_t>(width));
        } else {
          for (int32_t x = 0; x < width; ++x)
            out[x] = static_cast<unsigned char>(rasflt::pixelIndexAt(row, depth, x));
        }
        return;
      case RASFLT_PIXELS_XRGB32: putWords(row, out); return;
      default: break;
    }
    Rgb* rgb = reinterpret_cast<Rgb*>(out);
    if (depth <= 8) {
      putColours(row, out);
    } else if (depth == 24 && order == FLT_ORDER_BGR) {
      refhost::swapRedAndBlue(row, out, width);
    } else if (depth == 24) {
      memcpy(out, row, 3 * static_cast<size_t>(width));
    } else {
      for (int32_t x = 0; x < width; ++x) rgb[x] = colourOf32(row + 4 * x, padLast_, order);
    }
  }

  // Indexed pixels as RGB: a whole byte's pixels at a time from a table of
  // the colours of each byte value (1 and 4 bits), a pixel at a time from
  // the palette (8 bits), written as words that the next pixel overlaps.
  void putColours(const unsigned char* row, unsigned char* out) {
    const int32_t width = info_->width;
    const int32_t depth = info_->depth;
    int32_t x = 0;
    if (depth < 8) {
      const int32_t perByte = 8 / depth;
      const size_t span = 3 * static_cast<size_t>(perByte);
      if (byteColours_.empty()) {
        byteColours_.resize(256 * span);
        for (uint32_t v = 0; v < 256; ++v) {
          const unsigned char byte = static_cast<unsigned char>(v);
          for (int32_t i = 0; i < perByte; ++i)
            memcpy(&byteColours_[v * span + 3 * i], &table_[rasflt::pixelIndexAt(&byte, depth, i)],
                   3);
        }
      }
      for (int32_t i = 0; x + perByte <= width; ++i, x += perByte)
        memcpy(out + 3 * static_cast<size_t>(x), &byteColours_[row[i] * span], span);
    } else {
      uint32_t words[256] = {};
      for (int i = 0; i < 256; ++i) memcpy(&words[i], &table_[i], 3);
      for (; x + 1 < width; ++x) memcpy(out + 3 * static_cast<size_t>(x), &words[row[x]], 4);
    }
    for (; x < width; ++x)
      memcpy(out + 3 * static_cast<size_t>(x), &table_[rasflt::pixelIndexAt(row, depth, x)], 3);
  }

  // 24- and 32-bit pixels as 0xFFRRGGBB words.
  void putWords(const unsigned char* row, unsigned char* out) const {
    const int32_t width = info_->width;
    const size_t step = info_->depth == 32 ? 4 : 3;
    // The colour bytes of each pixel: blue first in the file's usual
    // order, red first in the other.
    const unsigned char* p = row + (info_->depth == 32 && !padLast_ ? 1 : 0);
    int32_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (layout_.colorOrder == FLT_ORDER_BGR) {
      // Blue, green and red are the word's low three bytes as they lie: a
      // word loaded from each pixel, short of the last, whose fourth byte
      // may lie past the row.
      for (; x + 1 < width; ++x, p += step) {
        uint32_t word;
        memcpy(&word, p, 4);
        word |= 0xFF000000u;
        memcpy(out + 4 * x, &word, 4);
      }
    }
#endif
    const int first = layout_.colorOrder == FLT_ORDER_RGB ? 2 : 0;
    for (; x < width; ++x, p += step) {
      const uint32_t word =
          0xFF000000u | uint32_t{p[2 - first]} << 16 | uint32_t{p[1]} << 8 | p[first];
      memcpy(out + 4 * x, &word, 4);
    }
  }

  // A held row: each pixel's first three bytes (its fourth is zero) where
  // its colour will go.
  void hold(const unsigned char* row, unsigned char* out) {
    const size_t step = target_.kind == RASFLT_PIXELS_XRGB32 ? 4 : 3;
    for (int32_t x = 0; x < info_->width; ++x) memcpy(out + step * x, row + 4 * x, 3);
  }

  // A held row read as the pad byte now says, in place.
  void release(int32_t y) {
    unsigned char* out = target_.pixels + static_cast<size_t>(y) * target_.stride;
    const bool wide = target_.kind == RASFLT_PIXELS_XRGB32;
    const size_t step = wide ? 4 : 3;
    for (int32_t x = 0; x < info_->width; ++x) {
      unsigned char b[4] = {out[step * x], out[step * x + 1], out[step * x + 2], 0};
      const Rgb c = colourOf32(b, padLast_, layout_.colorOrder);
      if (wide) {
        const uint32_t word = 0xFF000000u | packed(c);
        memcpy(out + 4 * x, &word, 4);
      } else {
        memcpy(out + 3 * x, &c, 3);
      }
    }
  }

  const RasfltReader* reader_;
  RasfltImageInfo* info_;
  char* error_;
  refhost::ImageLayout layout_;
  RasfltTarget target_;
  Rgb table_[256];
  std::vector<unsigned char> byteColours_;  // 1 and 4 bits: the colours of each byte value
  refhost::PadScan pad_;
  bool decided_ = false;
  bool padLast_ = false;
};

int read(const RasfltInput& input, const RasfltReader* reader, char* error) {
  rasplug::Session session;
  session.input = &input;
  rasplug::SessionScope scope(&session);
  unsigned char header[rasflt::kHeaderSize];
  if (!readHeaderBytes(input, header)) {
    setError(error, "cannot be read");
    return 0;
  }
  FltFormatInfo format;
  RasfltImageInfo info;
  if (!checkHeader(header, input.size, &format, &info, error)) return 0;
  if (!pixelDataComplete(input, header, error)) return 0;
  TargetSink sink(reader, &info, error);
  const int32_t status = refhost::loadFile(linkedModule(), rasplug::kInputName, format, &sink);
  if (status == FLT_SUCCESS) return 1;
  if (status != refhost::kStoppedByHost || error[0] == '\0')
    setError(error, failureWords(status, true, header, input.size, format.bitsPerPixel));
  return 0;
}

RasfltInput memoryInput(const unsigned char* bytes, size_t size) {
  RasfltInput input;
  memset(&input, 0, sizeof input);
  input.size = size;
  input.bytes = bytes;
  return input;
}

const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};

// The depth rastool encode chooses for an image and the palette it hands
// the save (empty: the image's own colours, in order of first appearance).
int32_t chooseDepth(const refhost::Bitmap& source, std::vector<Rgb>* palette) {
  std::unordered_map<uint32_t, bool> seen;
  bool blackAndWhite = true;
  uint32_t last = 0xFFFFFFFFu;
  for (int32_t y = 0; y < source.height(); ++y) {
    const unsigned char* row = source.row(y);
    for (int32_t x = 0; x < source.width(); ++x) {
      const Rgb c = refhost::directAt(row, 24, FLT_ORDER_BGR, x);
      const uint32_t key = refhost::colourKey(c);
      if (key == last) continue;
      last = key;
      if (!seen.emplace(key, true).second) continue;
      blackAndWhite = blackAndWhite && (c == kWhite || c == kBlack);
      if (seen.size() > 256) return 24;
    }
  }
  if (!blackAndWhite) return 8;
  // White index 0 and black index 1, as a file without a colour map has them.
  *palette = {kWhite, kBlack};
  return 1;
}

int write(int32_t width, int32_t height, const unsigned char* pixels, size_t stride, int channels,
          int rle, RasfltWriteFn writeFn, void* data, char* error) {
  if (width < 1 || height < 1 || width > refhost::kMaxDimension ||
      height > refhost::kMaxDimension) {
    setError(error, "a raster file holds 1 to 65535 pixels each way, not " + std::to_string(width) +
                        " x " + std::to_string(height));
    return 0;
  }
  if (channels != 3 && channels != 4) {
    setError(error, "internal error: pixels of " + std::to_string(channels) + " bytes");
    return 0;
  }
  refhost::Bitmap source;
  if (!source.create(width, height, 24)) {
    setError(error, "not enough memory for the image");
    return 0;
  }
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char* in = pixels + static_cast<size_t>(y) * stride;
    unsigned char* out = source.row(y);
    if (channels == 3) {
      refhost::swapRedAndBlue(in, out, width);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      out[3 * x] = in[4 * x + 2];
      out[3 * x + 1] = in[4 * x + 1];
      out[3 * x + 2] = in[4 * x];
    }
  }
  std::vector<Rgb> palette;
  const int32_t depth = chooseDepth(source, &palette);
  rasplug::Session session;
  session.write = writeFn;
  session.writeData = data;
  rasplug::SessionScope scope(&session);
  const int32_t status =
      refhost::saveBitmap(linkedModule(), rasplug::kOutputName, &source, depth, rle != 0, palette);
  if (status == FLT_SUCCESS) return 1;
  setError(error, refhost::describeSaveFailure(status, depth));
  return 0;
}

}  // namespace

extern "C" {

int rasfltPeek(const unsigned char* bytes, size_t size, RasfltImageInfo* info, char* error) {
  error[0] = '\0';
  if (size < rasflt::kHeaderSize) return -1;
  try {
    const RasfltInput input = memoryInput(bytes, size);
    rasplug::Session session;
    session.input = &input;
    rasplug::SessionScope scope(&session);
    FltFormatInfo format;
    return checkHeader(bytes, size, &format, info, error) ? 1 : 0;
  } catch (...) {
    setError(error, "not enough memory to read the header");
    return 0;
  }
}

int rasfltRead(const unsigned char* bytes, size_t size, const RasfltReader* reader, char* error) {
  const RasfltInput input = memoryInput(bytes, size);
  return rasfltReadInput(&input, reader, error);
}

int rasfltReadInput(const RasfltInput* input, const RasfltReader* reader, char* error) {
  error[0] = '\0';
  try {
    return read(*input, reader, error);
  } catch (...) {
    setError(error, "not enough memory for the image");
    return 0;
  }
}

int rasfltWrite(int32_t width, int32_t height, const unsigned char* pixels, size_t stride,
                int channels, int rle, RasfltWriteFn writeFn, void* data, char* error) {
  error[0] = '\0';
  try {
    return write(width, height, pixels, stride, channels, rle, writeFn, data, error);
  } catch (...) {
    setError(error, "not enough memory for the image");
    return 0;
  }
}

}  // extern "C"
