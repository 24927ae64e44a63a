// PNG where the build has no libpng (the Windows build): reading with
// stb_image, writing indexed, grey, 1-bit or RGB PNG with a small writer
// over zlib. Only compiled with RASFLT_PNG_ZLIB.
#include <string.h>

#include <limits>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#include <zlib.h>

#include "raster/rows.h"
#include "tool/images/image_formats.h"

namespace rastool {

// Decodes a PNG held in memory to 8-bit RGB pixels, and writes one as chunks around a single zlib
// stream. Writing runs begin, then row for each row in order, then finish: begin puts the header
// chunks and opens the deflate stream, row sends a line through compress, and finish ends the
// stream before the closing chunk. Deflated bytes gather in idat_ and leave through flushIdat, so
// IDAT boundaries fall without regard to rows.
bool readPng(const std::vector<unsigned char>& data, Image* image, uint64_t maxPixels,
             std::string* why) {
  // stb_image takes the length as an int, so a larger size would not survive the cast below.
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return *why = "PNG too large", false;
  }
  const int size = static_cast<int>(data.size());
  int width = 0, height = 0, channels = 0;
  // Parses the header without decoding, so that sizeOk can refuse the dimensions before room for
  // the pixels is allocated.
  if (!stbi_info_from_memory(data.data(), size, &width, &height, &channels)) {
    return *why = std::string("PNG: ") + stbi_failure_reason(), false;
  }
  if (!sizeOk(static_cast<uint32_t>(width), static_cast<uint32_t>(height), maxPixels, why))
    return false;
  // The final 3 asks for RGB whatever the file holds; `channels` still receives the file's own
  // count, so the copy below uses 3 instead.
  unsigned char* pixels = stbi_load_from_memory(data.data(), size, &width, &height, &channels, 3);
  if (pixels == nullptr) return *why = std::string("PNG: ") + stbi_failure_reason(), false;
  image->width = width;
  image->height = height;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  image->pixels.resize(count);
  static_assert(sizeof(Rgb) == 3, "Rgb is packed as RGB bytes");
  memcpy(image->pixels.data(), pixels, count * 3);
  stbi_image_free(pixels);
  return true;
}

namespace {

// Appends the most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
void putBigEndian(std::vector<unsigned char>* out, uint32_t v) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
      static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  out->insert(out->end(), bytes, bytes + 4);
}

class ZlibPngWriter : public WriterBase {
 public:
  ZlibPngWriter(OutputFormat format, FILE* out, int level)
      : WriterBase(format, out), level_(level) {}
  ~ZlibPngWriter() override {
    // z_ holds nothing to free until deflateInit succeeds, and begin can return before that.
    if (started_) deflateEnd(&z_);
  }

  bool begin(const refhost::ImageLayout& layout) override {
    analyse(layout);
    if (layout.width < 1 || layout.height < 1) {
      error_ = "a PNG cannot hold an image of no pixels";
      return false;
    }
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!put(kSignature, sizeof kSignature)) return false;
    std::vector<unsigned char> ihdr;
    putBigEndian(&ihdr, static_cast<uint32_t>(layout.width));
    putBigEndian(&ihdr, static_cast<uint32_t>(layout.height));
    unsigned char bitDepth = 8, colourType = 2;  // RGB
    if (kind_ == Kind::kBilevel) bitDepth = 1, colourType = 0;
    if (kind_ == Kind::kGray) colourType = 0;
    if (kind_ == Kind::kIndexed) {
      bitDepth = static_cast<unsigned char>(layout.bitsPerPixel);
      colourType = 3;
    }
    // The zeros are deflate compression, the standard filter method and no interlacing; with the
    // two sizes IHDR comes to 13 bytes.
    const unsigned char rest[5] = {bitDepth, colourType, 0, 0, 0};
    ihdr.insert(ihdr.end(), rest, rest + 5);
    if (!chunk("IHDR", ihdr)) return false;
    if (kind_ == Kind::kIndexed) {
      std::vector<unsigned char> plte;
      // One entry for each value an index can take: 4 bits a pixel give 16 entries, 48 bytes.
      for (int i = 0; i < (1 << layout.bitsPerPixel); ++i) {
        plte.push_back(table_[i].r);
        plte.push_back(table_[i].g);
        plte.push_back(table_[i].b);
      }
      if (!chunk("PLTE", plte)) return false;
    }
    rowBytes_ = setUpPngRows();
    memset(&z_, 0, sizeof z_);
    // A negative level means 6; 0 is kept, and stores without compressing.
    if (deflateInit(&z_, level_ >= 0 ? level_ : 6) != Z_OK)
      return error_ = "not enough memory", false;
    started_ = true;
    return true;
  }

  bool row(int32_t, const unsigned char* data) override {
    // Slack leaves the packer room past the row's end; it is never passed to compress.
    line_.resize(1 + rowBytes_ + RowPacker::kSlack);
    line_[0] = 0;  // filter type 0, none
    // The file's 1-, 4- and 8-bit rows are packed as PNG packs indices.
    if (kind_ == Kind::kIndexed) {
      memcpy(line_.data() + 1, data, rowBytes_);
    } else {
      packer_.pack(data, line_.data() + 1);
    }
    return compress(line_.data(), 1 + rowBytes_, Z_NO_FLUSH);
  }

  bool finish() override {
    if (!started_ || !compress(nullptr, 0, Z_FINISH)) return false;
    // The remainder is usually below flushIdat's threshold, so it is forced out here, ahead of
    // IEND.
    if (!flushIdat(true) || !chunk("IEND", {})) return false;
    // Bytes may still sit in stdio's buffer, and a full disk may show only now.
    if (fflush(out_) != 0) return error_ = "cannot write the output", false;
    return true;
  }

 private:
  bool chunk(const char* type, const std::vector<unsigned char>& body) {
    std::vector<unsigned char> bytes;
    putBigEndian(&bytes, static_cast<uint32_t>(body.size()));
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), body.begin(), body.end());
    // The CRC covers type and body but not the length, hence the 4 skipped bytes.
    const uLong crc = crc32(0L, bytes.data() + 4, static_cast<uInt>(bytes.size() - 4));
    putBigEndian(&bytes, static_cast<uint32_t>(crc));
    return put(bytes.data(), bytes.size());
  }

  // Deflates `n` bytes into the pending IDAT data, written in chunks of
  // about 64 KiB.
  bool compress(const unsigned char* data, size_t n, int flush) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    int result;
    do {
      unsigned char buffer[16384];
      z_.next_out = buffer;
      z_.avail_out = sizeof buffer;
      result = deflate(&z_, flush);
      // Z_BUF_ERROR is let through: it only means no progress, as when the round before filled the
      // buffer exactly and nothing was left.
      if (result == Z_STREAM_ERROR) return error_ = "cannot compress the image", false;
      idat_.insert(idat_.end(), buffer, buffer + (sizeof buffer - z_.avail_out));
      if (!flushIdat(false)) return false;
    } while (z_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    return true;
  }

  // Called after each addition of at most 16384 bytes, so a chunk holds at most 65535 + 16384 =
  // 81919 bytes.
  bool flushIdat(bool all) {
    if (idat_.empty() || (!all && idat_.size() < 65536)) return true;
    const bool ok = chunk("IDAT", idat_);
    idat_.clear();
    return ok;
  }

  int level_;
  size_t rowBytes_ = 0;
  std::vector<unsigned char> line_;
  z_stream z_;
  bool started_ = false;
  std::vector<unsigned char> idat_;
};

}  // namespace

std::unique_ptr<ImageWriter> makePngWriter(OutputFormat format, FILE* out, int level) {
  return std::unique_ptr<ImageWriter>(new ZlibPngWriter(format, out, level));
}

}  // namespace rastool
