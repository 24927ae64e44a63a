#include "refhost/diagnose.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "raster/byterun.h"
#include "raster/header.h"
#include "raster/rows.h"
#include "refhost/load.h"
#include "refhost/pixels.h"
#include "refhost/save.h"

namespace refhost {
namespace {

// What each status means to the user, loading and saving: null where that
// direction does not give the status; `withDepth` words are followed by the
// depth.
struct StatusWords {
  int32_t status;
  const char* load;
  const char* save;
  bool withDepth;
};

constexpr StatusWords kStatusWords[] = {
    {FLT_ERR_NULL, "internal error: no request", nullptr, false},
    {FLT_ERR_OPEN, "cannot open the file", nullptr, false},
    {FLT_ERR_CREATE, nullptr, "cannot create the file", false},
    {FLT_ERR_READ, "cannot be read", nullptr, false},
    {FLT_ERR_WRITE, nullptr, "cannot write the file (disk full?)", false},
    {FLT_ERR_NOMEM, "not enough memory for the image", "not enough memory for the image", false},
    {FLT_ERR_BPP, "unsupported depth", "unsupported depth", true},
    {FLT_ERR_FORMAT, "not a Sun raster file", "the image's rows could not be copied", false},
    {kTooLarge, "image too large for this host", nullptr, false},
    {kStoppedByHost, "conversion stopped", nullptr, false},
    {kTooManyColours, nullptr, "too many colours for depth", true},
    {kNoSuchRow, nullptr, "internal error: a row outside the image was asked for", false},
};

// The block in which the byte-run check reads a stream.
constexpr size_t kScanBlock = size_t{1} << 20;

std::string wordsFor(int32_t status, bool saving, int32_t depth) {
  for (const StatusWords& entry : kStatusWords) {
    const char* words = saving ? entry.save : entry.load;
    if (entry.status != status || words == nullptr) continue;
    return entry.withDepth ? std::string(words) + " " + std::to_string(depth) : words;
  }
  return "the filter module reported an unknown failure (status " + std::to_string(status) + ")";
}

// A byte source for decodeByteRuns over an open file, read in blocks; past
// the end of the file it hands out zeros, as the loader's reader does.
class FileSource {
 public:
  explicit FileSource(FILE* file) : file_(file) {}
  unsigned char next() {
    if (index_ == held_ && !refill()) return 0;
    return buffer_[index_++];
  }
  const unsigned char* peek(uint32_t* available) {
    if (index_ == held_) refill();
    *available = held_ - index_;
    return buffer_ + index_;
  }
  void skip(uint32_t n) { index_ += n; }

 private:
  bool refill() {
    held_ = static_cast<uint32_t>(fread(buffer_, 1, sizeof buffer_, file_));
    index_ = 0;
    return held_ > 0;
  }
  FILE* file_;
  unsigned char buffer_[65536];
  uint32_t held_ = 0;
  uint32_t index_ = 0;
};

// The bytes the byte-run stream at `start` of `path` decodes to, at most
// `need`, taking at most `streamBytes` of it as the loader would: items are
// started while fewer than `streamBytes` bytes were taken, an item cut by the
// end of the file is completed with zeros (as the loader's reader hands them
// out), and past the end every item is a plain zero byte. Only counts: the
// stream is read in blocks and scanned for escape items.
uint64_t decodedBytes(const char* path, int64_t start, uint64_t streamBytes, uint64_t need) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return 0;
  if (fseek(f, static_cast<long>(start), SEEK_SET) != 0) {
    fclose(f);
    return 0;
  }
  std::unique_ptr<unsigned char[]> block(new unsigned char[kScanBlock + 2]);
  uint64_t pos = 0;
  uint64_t left = streamBytes > UINT32_MAX ? UINT32_MAX : streamBytes;
  size_t held = 0, at = 0;
  bool ended = false;
  while (pos < need && left > 0) {
    if (held - at < 3 && !ended) {
      // Keep an item's three bytes together: move what is left to the front.
      memmove(block.get(), block.get() + at, held - at);
      held -= at;
      at = 0;
      const size_t got = fread(block.get() + held, 1, kScanBlock + 2 - held, f);
      held += got;
      ended = got == 0;
    }
    if (at == held) {
      // Past the end of the file: plain zeros until the count runs out.
      const uint64_t rest = need - pos;
      pos += left < rest ? left : rest;
      break;
    }
    const unsigned char* here = block.get() + at;
    const size_t span = held - at;
    const size_t limit = static_cast<size_t>(span < left ? span : left);
    const void* escape = memchr(here, rasflt::kRunEscape, limit);
    const size_t plain =
        escape == nullptr ? limit
                          : static_cast<size_t>(static_cast<const unsigned char*>(escape) - here);
    pos += plain;
    left -= plain;
    at += plain;
    if (escape == nullptr) continue;
    if (held - at < 3 && !ended) continue;  // read the rest of the item first
    // An escape item; bytes past the end of the file read as zeros.
    const unsigned char n = at + 1 < held ? block[at + 1] : 0;
    const uint64_t size = n == 0 ? 2 : 3;
    pos += n == 0 ? 1 : uint64_t{n} + 1;
    left = left > size ? left - size : 0;
    at = at + size < held ? at + size : held;
  }
  fclose(f);
  return pos < need ? pos : need;
}

}  // namespace

uint32_t decodeStreamAt(const char* path, int64_t start, uint64_t streamBytes, unsigned char* out,
                        uint32_t capacity) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return 0;
  uint32_t decoded = 0;
  if (fseek(f, static_cast<long>(start), SEEK_SET) == 0) {
    FileSource source(f);
    const uint32_t inputCount =
        streamBytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(streamBytes);
    decoded = rasflt::decodeByteRuns(source, inputCount, out, capacity);
  }
  fclose(f);
  return decoded;
}

FileFacts readFileFacts(const char* path) {
  FileFacts facts;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    facts.error = errno;
    return facts;
  }
  facts.opened = true;
  unsigned char bytes[rasflt::kHeaderSize];
  facts.headerBytes = static_cast<int>(fread(bytes, 1, sizeof bytes, f));
  if (ferror(f)) facts.error = errno;
  facts.magic = facts.headerBytes >= 4 && rasflt::hasMagic(bytes);
  if (facts.headerBytes == static_cast<int>(rasflt::kHeaderSize)) {
    const rasflt::RasterHeader header = rasflt::readHeader(bytes);
    facts.type = header.type;
    facts.mapType = header.mapType;
    facts.mapLength = header.mapLength;
    for (int i = 0; i < 8; ++i) {
      const unsigned char* b = bytes + 4 * i;
      facts.stored[i] = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    }
  }
  if (fseek(f, 0, SEEK_END) == 0) facts.size = ftell(f);
  fclose(f);
  return facts;
}

PixelExtent pixelExtent(const char* path, const FileFacts& facts, const FltFormatInfo& info) {
  PixelExtent extent;
  const int64_t start = int64_t{rasflt::kHeaderSize} + facts.mapLength;
  if (!rasflt::hasRowLayout(info.bitsPerPixel) ||
      facts.headerBytes != static_cast<int>(rasflt::kHeaderSize) || start > facts.size)
    return extent;
  const uint64_t rowBytes = rasflt::rowBytesFor(info.bitsPerPixel, info.width);
  if (rowBytes == 0 || info.height <= 0) return extent;
  const uint64_t height = static_cast<uint64_t>(info.height);
  const uint64_t available = static_cast<uint64_t>(facts.size - start);
  const uint64_t stride = rasflt::evenRowStride(rowBytes);
  const uint64_t need = height * stride;
  extent.present = need;
  if (facts.type != rasflt::kTypeByteEncoded) {
    // Rows without fill bytes only when the data are exactly that long;
    // otherwise the loader reads every row with its fill byte.
    if (available >= need || available == height * rowBytes) return extent;
    extent.complete = false;
    extent.present = available;
    extent.words = "file ends inside the pixel data (row " +
                   std::to_string(available / stride + 1) + " of " + std::to_string(height) + ")";
    return extent;
  }
  // The loader cannot decode an image beyond what one host block holds.
  if (need > UINT32_MAX) {
    extent.present = 0;
    return extent;
  }
  const uint64_t decoded = decodedBytes(path, start, available, need);
  if (decoded >= need) return extent;
  extent.complete = false;
  extent.present = decoded;
  extent.words = "byte-run data end inside the pixel data (row " +
                 std::to_string(decoded / stride + 1) + " of " + std::to_string(height) + ")";
  return extent;
}

std::string checkPixelData(const char* path, const FileFacts& facts, const FltFormatInfo& info) {
  return pixelExtent(path, facts, info).words;
}

bool storesPadLast(const char* path, const FileFacts& facts, uint32_t width, uint32_t height) {
  const int64_t start = int64_t{rasflt::kHeaderSize} + facts.mapLength;
  if (start > facts.size || width == 0 || height == 0) return false;
  const uint64_t available = static_cast<uint64_t>(facts.size - start);
  const uint64_t need = uint64_t{4} * width * height;
  PadScan scan;
  if (facts.type == rasflt::kTypeByteEncoded) {
    if (need > UINT32_MAX) return false;
    // The header may claim gigabytes for a stream of a few bytes: hold no
    // more than the stream can give.
    const uint64_t most = mostDecodedBytes(available);
    const uint64_t room = most < need ? most : need;
    std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[room]);
    if (pixels == nullptr) return false;
    const uint32_t decoded =
        decodeStreamAt(path, start, available, pixels.get(), static_cast<uint32_t>(room));
    scan.add(pixels.get(), decoded / 4);
    return scan.padLast();
  }
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  if (fseek(f, static_cast<long>(start), SEEK_SET) == 0) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[kScanBlock]);
    uint64_t left = available < need ? available / 4 * 4 : need;
    while (left > 0 && !scan.settled()) {
      const size_t want = static_cast<size_t>(left < kScanBlock ? left : kScanBlock);
      const size_t got = fread(block.get(), 1, want, f);
      scan.add(block.get(), got / 4);
      if (got != want) break;
      left -= got;
    }
  }
  fclose(f);
  return scan.padLast();
}

std::string describeFailure(int32_t status, const FileFacts& facts, const FltFormatInfo* info) {
  const int32_t depth = info != nullptr ? info->bitsPerPixel : 0;
  // After a good probe the loader refuses only a depth without a row layout
  // (16 among them) this way.
  if (status == FLT_ERR_FORMAT && info != nullptr && !rasflt::hasRowLayout(depth))
    return wordsFor(FLT_ERR_BPP, false, depth);
  if (status == FLT_ERR_OPEN && facts.error != 0) return strerror(facts.error);
  if (status == FLT_ERR_READ) {
    if (facts.error != 0) return std::string("cannot be read: ") + strerror(facts.error);
    if (facts.size == 0) return "empty file";
    if (facts.headerBytes < static_cast<int>(rasflt::kHeaderSize))
      return info == nullptr ? "too short to be a Sun raster file" : "file ends inside the header";
    if (int64_t{rasflt::kHeaderSize} + facts.mapLength > facts.size)
      return "file ends inside the colour map";
  }
  return wordsFor(status, false, depth);
}

std::string describeSaveFailure(int32_t status, int32_t bitsPerPixel) {
  return wordsFor(status, true, bitsPerPixel);
}

}  // namespace refhost
