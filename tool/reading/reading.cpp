// SPDX-License-Identifier: MIT
// One reading of a raster input: the header, the map, a scan of the pixels.
#include "tool/reading/reading.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <memory>
#include <new>

#include "raster/byterun.h"
#include "raster/rows.h"
#include "refhost/diagnose.h"
#include "refhost/load.h"
#include "refhost/pixels.h"
#include "tool/platform/file_ops.h"
#include "tool/reading/findings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rastool {
namespace {

// The block in which pixel data are read, and the part of the output in
// which a byte-run stream is decoded to look at: a multiple of 4, so that
// every block but the last holds whole 32-bit pixels.
constexpr uint32_t kScanBlock = uint32_t{1} << 20;

// A byte source for decodeByteRunsTo over an open file, read in blocks;
// past the end of the file (or at a read error) it hands out zeros, as the
// loader's reader does.
class FileSource {
 public:
  FileSource(int fd, unsigned char* buffer, uint32_t size)
      : fd_(fd), buffer_(buffer), size_(size) {}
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
  int error() const { return error_; }

 private:
  bool refill() {
    const int64_t got = readSome(fd_, buffer_, size_);
    if (got < 0) error_ = errno;
    held_ = got > 0 ? static_cast<uint32_t>(got) : 0;
    index_ = 0;
    return held_ > 0;
  }
  int fd_;
  unsigned char* buffer_;
  uint32_t size_;
  uint32_t held_ = 0;
  uint32_t index_ = 0;
  int error_ = 0;
};

// The largest of `count` bytes (0 for none), 16 at a time where SSE2 is.
unsigned char largestByte(const unsigned char* bytes, size_t count) {
  size_t i = 0;
  unsigned char largest = 0;
#if defined(__SSE2__)
  __m128i wide = _mm_setzero_si128();
  for (; count - i >= 16; i += 16)
    wide = _mm_max_epu8(wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
  unsigned char lanes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), wide);
  for (unsigned char lane : lanes) largest = lane > largest ? lane : largest;
#endif
  for (; i < count; ++i) largest = bytes[i] > largest ? bytes[i] : largest;
  return largest;
}

// Looks at the pixel data as a stream of bytes in file order, rows
// `rowStep` bytes apart: where the pad byte of 32-bit pixels sits and
// whether the pad bytes vary (over the first imageBytes), and which of the
// first `height` rows hold indices beyond a map of `colours` (0: not looked
// for).
class PixelScan {
 public:
  PixelScan(const RasterFacts& facts, uint64_t rowStep, uint32_t colours)
      : depth_(static_cast<int32_t>(facts.header.depth)),
        width_(facts.header.width),
        height_(facts.header.height),
        rowStep_(rowStep),
        padBytes_(facts.header.depth == 32 ? facts.imageBytes : 0),
        colours_(colours) {
    if (colours_ > 0) row_.resize(static_cast<size_t>(rowStep_));
  }

  void take(const unsigned char* bytes, uint32_t count) {
    if (at_ < padBytes_ && !padSettled()) {
      const uint64_t n = padBytes_ - at_ < count ? padBytes_ - at_ : count;
      // Blocks hold whole pixels but the last.
      pad_.add(bytes, static_cast<size_t>(n / 4));
      if (!firstVaries_) takeFirstBytes(bytes, static_cast<size_t>(n / 4));
    }
    if (colours_ > 0) takeRows(bytes, count);
    at_ += count;
  }
  // Nothing more to learn from further bytes.
  bool settled() const {
    return (padBytes_ == 0 || padSettled() || at_ >= padBytes_) &&
           (colours_ == 0 || rowsSeen_ >= height_);
  }
  bool padLast() const { return pad_.padLast(); }
  // Whether the pad bytes vary: read first (a pixel ends in a byte other
  // than zero) and the first bytes differ. Read last they are all zero.
  bool padVaries() const { return pad_.settled() && firstVaries_; }
  void record(RasterFacts* facts) const {
    facts->indicesBeyond = beyond_;
    facts->firstBeyond = firstBeyond_;
    facts->firstBeyondRow = firstBeyondRow_;
  }

 private:
  // Where the pad byte is and whether it varies are both known.
  bool padSettled() const { return pad_.settled() && firstVaries_; }
  // The first bytes of `count` pixels against the first pixel's, a block at
  // a time.
  void takeFirstBytes(const unsigned char* pixels, size_t count) {
    if (count == 0) return;
    if (!anyPixel_) {
      firstByte_ = pixels[0];
      anyPixel_ = true;
    }
    constexpr size_t kBlock = 4096;
    for (size_t at = 0; at < count && !firstVaries_; at += kBlock) {
      const size_t end = count - at < kBlock ? count : at + kBlock;
      unsigned differs = 0;
      for (size_t i = at; i < end; ++i) differs |= pixels[4 * i] ^ firstByte_;
      firstVaries_ = differs != 0;
    }
  }
  void takeRows(const unsigned char* bytes, uint32_t count) {
    while (count > 0 && rowsSeen_ < height_) {
      const uint64_t want = rowStep_ - filled_;
      const uint32_t n = want < count ? static_cast<uint32_t>(want) : count;
      if (filled_ == 0 && n == rowStep_) {
        checkRow(bytes);  // a whole row in the block: looked at in place
      } else {
        memcpy(row_.data() + filled_, bytes, n);
        filled_ += n;
        if (filled_ == rowStep_) {
          checkRow(row_.data());
          filled_ = 0;
        }
      }
      bytes += n;
      count -= n;
    }
  }
  void checkRow(const unsigned char* row) {
    // An 8-bit row's largest index first: most rows hold none beyond the
    // map, and then no pixel is counted.
    const unsigned char largest = depth_ == 8 ? largestByte(row, width_) : 0;
    for (uint32_t x = depth_ == 8 && largest < colours_ ? width_ : 0; x < width_; ++x) {
      const uint32_t index = rasflt::pixelIndexAt(row, depth_, x);
      if (index < colours_) continue;
      if (beyond_ == 0) {
        firstBeyond_ = index;
        firstBeyondRow_ = rowsSeen_;
      }
      ++beyond_;
    }
    ++rowsSeen_;
  }

  int32_t depth_;
  uint32_t width_;
  uint32_t height_;
  uint64_t rowStep_;
  uint64_t padBytes_;
  uint32_t colours_;
  uint64_t at_ = 0;
  refhost::PadScan pad_;
  bool anyPixel_ = false;
  unsigned char firstByte_ = 0;  // the first byte of the first pixel
  bool firstVaries_ = false;
  std::vector<unsigned char> row_;
  uint64_t filled_ = 0;
  uint64_t rowsSeen_ = 0;
  uint64_t beyond_ = 0;
  uint32_t firstBeyond_ = 0;
  uint64_t firstBeyondRow_ = 0;
};

// The colours a map of type 1 gives the pixels' indices when not all 2^depth
// indices have one; 0 when every index has a colour or there is no map.
uint32_t partialMapColours(const RasterFacts& facts) {
  const rasflt::RasterHeader& h = facts.header;
  if (h.mapType != rasflt::kMapEqualRgb || h.mapLength == 0 || h.depth > 8) return 0;
  const uint32_t colours = h.mapLength / 3;
  return colours > 0 && colours < (1u << h.depth) ? colours : 0;
}

// The pixel data of a plain file, read a block at a time until the scan
// has learnt all it can.
void scanPlainData(int fd, RasterFacts* facts, unsigned char* block, bool indices) {
  PixelScan scan(*facts, facts->fileStride, indices ? partialMapColours(*facts) : 0);
  if (!seekTo(fd, facts->dataStart)) return;
  const uint64_t rows = uint64_t{facts->header.height} * facts->fileStride;
  uint64_t left = facts->dataBytes < rows ? facts->dataBytes : rows;
  while (left > 0 && !scan.settled()) {
    const uint32_t want = left < kScanBlock ? static_cast<uint32_t>(left) : kScanBlock;
    const int64_t got = readSome(fd, block, want);
    if (got < 0) facts->error = errno;
    if (got <= 0) break;
    scan.take(block, static_cast<uint32_t>(got));
    left -= static_cast<uint64_t>(got);
  }
  facts->pad = scan.padLast() ? PadReading::kLast : PadReading::kFirst;
  facts->padVaries = scan.padVaries();
  scan.record(facts);
}

// A byte-encoded file's stream, decoded as the loader would decode it (to
// one byte more than the image, to tell a stream that runs past it) and
// looked at a part at a time, never held whole.
void scanRunData(int fd, RasterFacts* facts, unsigned char* block, unsigned char* window,
                 bool indices) {
  PixelScan scan(*facts, facts->fileStride, indices ? partialMapColours(*facts) : 0);
  if (!seekTo(fd, facts->dataStart)) return;
  FileSource source(fd, block, kScanBlock);
  rasflt::PartsOutput<PixelScan> output(window, kScanBlock, facts->imageBytes + 1, &scan);
  const uint32_t inputCount =
      facts->dataBytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(facts->dataBytes);
  facts->present = rasflt::decodeByteRunsTo(source, inputCount, output);
  if (source.error() != 0) facts->error = source.error();
  facts->complete = facts->present >= facts->imageBytes;
  facts->pad = scan.padLast() ? PadReading::kLast : PadReading::kFirst;
  facts->padVaries = scan.padVaries();
  scan.record(facts);
}

// Where the rows lie and how much of them the file holds; then a look at
// their bytes.
void readPixelData(int fd, RasterFacts* facts, bool indices) {
  const rasflt::RasterHeader& h = facts->header;
  facts->dataStart = uint64_t{rasflt::kHeaderSize} + h.mapLength;
  if (!rasflt::hasRowLayout(static_cast<int32_t>(h.depth)) || h.width == 0 || h.height == 0 ||
      static_cast<int64_t>(facts->dataStart) > facts->size)
    return;
  facts->laidOut = true;
  facts->dataBytes = static_cast<uint64_t>(facts->size) - facts->dataStart;
  facts->rowBytes = rasflt::rowBytesFor(static_cast<int32_t>(h.depth), h.width);
  facts->rowStride = rasflt::storedRowStride(h.type, facts->dataBytes, h.height, facts->rowBytes);
  const uint64_t evenStride = rasflt::evenRowStride(facts->rowBytes);
  facts->fileStride = facts->rowStride;
  // A plain file cut short even of rows without fill bytes, whose
  // ras_length counts such rows: they lie so. Where the data hold those
  // rows whole but not padded ones, the module reads padded rows, and so
  // does every finding.
  if (h.type != rasflt::kTypeByteEncoded && facts->dataBytes < h.height * facts->rowBytes &&
      facts->stored.at(rasflt::kFieldLength) == h.height * facts->rowBytes)
    facts->fileStride = facts->rowBytes;
  facts->imageBytes = uint64_t{h.height} * evenStride;
  facts->present = facts->imageBytes;
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kScanBlock]);
  if (block == nullptr) return;  // nothing looked at: no findings of the pixels
  if (h.type != rasflt::kTypeByteEncoded) {
    const uint64_t held = uint64_t{h.height} * facts->fileStride;
    if (facts->dataBytes < held) {
      facts->complete = false;
      facts->present = facts->dataBytes;
    }
    scanPlainData(fd, facts, block.get(), indices);
    return;
  }
  // Short of every index, a stream is decoded only for 32-bit pixels.
  if (!indices && h.depth != 32) return;
  // The loader cannot decode an image beyond what one host block holds.
  if (facts->imageBytes + 1 > UINT32_MAX) {
    facts->tooLarge = true;
    facts->present = 0;
    facts->pad = PadReading::kFirst;
    return;
  }
  std::unique_ptr<unsigned char[]> window(new (std::nothrow) unsigned char[kScanBlock]);
  if (window == nullptr) return;
  scanRunData(fd, facts, block.get(), window.get(), indices);
}

}  // namespace

std::string RasterFacts::wordsOf(FindingCode code) const {
  for (const Finding& f : findings)
    if (f.code == code) return f.words;
  return std::string();
}

RasterReading::~RasterReading() {
  if (fd_ >= 0) (void)closeFile(fd_);  // read only: nothing to lose
}

bool RasterReading::openFile(const std::string& name, uint64_t maxPixels) {
  std::string path = name;
  FileKind kind = FileKind::kOther;
  if (name != "-") {
    kind = kindOf(name, &facts_.error);
    if (kind == FileKind::kMissing) {
      facts_.why = strerror(facts_.error);
      return false;
    }
    if (kind == FileKind::kDirectory) {
      facts_.why = "is a directory";
      return false;
    }
  }
  if (kind != FileKind::kRegular) {
    // A pipe, a FIFO or a device is read once, into a spool.
    if (!spool_.open(name, &facts_.why, maxPixels)) return false;
    path = spool_.path();
  }
  fd_ = rastool::openFile(path, O_RDONLY);  // not the member of this name
  if (fd_ < 0) {
    facts_.error = errno;
    facts_.why = strerror(facts_.error);
    return false;
  }
  path_ = path;
  moduleName_ = pinnedName(fd_, path);
  facts_.opened = true;
  // A spool is this process's own: nothing else changes it.
  if (path != name) {
    identity_ = identityOfDescriptor(fd_);
  } else if (!settledIdentity(fd_, &identity_)) {
    facts_.why = kChangedWhileRead;
    return false;
  }
  return true;
}

void RasterReading::readFacts(Look look) {
  RasterFacts& f = facts_;
  f.size = sizeOf(fd_);
  unsigned char bytes[rasflt::kHeaderSize] = {};
  const int64_t got = seekTo(fd_, 0) ? readSome(fd_, bytes, sizeof bytes) : -1;
  if (got < 0) {
    f.error = errno;
    f.why = std::string("cannot be read: ") + strerror(f.error);
    return;
  }
  f.headerBytes = static_cast<uint32_t>(got);
  f.magic = f.headerBytes >= 4 && rasflt::hasMagic(bytes);
  if (f.headerBytes == rasflt::kHeaderSize) {
    f.stored = rasflt::readStoredHeader(bytes);
    f.header = rasflt::readHeader(bytes);
  }
  if (!f.magic || f.headerBytes < rasflt::kHeaderSize) return;
  const uint32_t mapLength = f.header.mapLength;
  if (f.header.mapType == rasflt::kMapEqualRgb && mapLength > 0 &&
      int64_t{rasflt::kHeaderSize} + mapLength <= f.size) {
    std::vector<unsigned char> map(mapLength);
    if (readSome(fd_, map.data(), mapLength) == mapLength) {
      const uint32_t n = mapLength / 3;
      for (uint32_t i = 0; i < n; ++i) f.map.push_back(rasflt::planarMapColour(map.data(), n, i));
    }
  }
  if (look != Look::kHeader) readPixelData(fd_, &f, look == Look::kEverything);
  if (f.error != 0) f.why = std::string("cannot be read: ") + strerror(f.error);
}

bool RasterReading::read(const std::string& name, Look look, uint64_t maxPixels) {
  if (!openFile(name, maxPixels)) return false;
  readFacts(look);
  std::string changed;
  if (!unchanged(&changed)) facts_.why = changed;  // whatever the reading found
  if (!facts_.why.empty()) return false;
  facts_.findings = findingsOf(facts_);
  return true;
}

bool RasterReading::unchanged(std::string* why) const {
  if (!unchangedSince(identity_, identityOfDescriptor(fd_))) {
    *why = kChangedWhileRead;
    return false;
  }
  if (isPinnedName(moduleName_) || unchangedSince(identity_, identityOfPath(moduleName_)))
    return true;
  *why = std::string(kChangedWhileRead) + " (another file took its name)";
  return false;
}

std::string RasterReading::failureWords(int32_t status, const FltFormatInfo* info,
                                        int transferError) const {
  const RasterFacts& f = facts_;
  if ((status == refhost::kTransferFailed || status == FLT_ERR_READ) && transferError != 0)
    return std::string("cannot be read: ") + strerror(transferError);
  const int32_t depth = info != nullptr ? info->bitsPerPixel : 0;
  // After a good probe the loader refuses only a depth without a row layout
  // (16 among them) this way.
  if (status == FLT_ERR_FORMAT && info != nullptr && !rasflt::hasRowLayout(depth))
    return refhost::statusWords(FLT_ERR_BPP, depth);
  if (status == FLT_ERR_READ) {
    if (f.size == 0) return "empty file";
    if (f.headerBytes < rasflt::kHeaderSize)
      return info == nullptr ? "too short to be a Sun raster file" : "file ends inside the header";
    if (int64_t{rasflt::kHeaderSize} + f.header.mapLength > f.size)
      return "file ends inside the colour map";
    // The file is whole and unchanged (unchanged()), yet the module's reads
    // came up short, and the kernel kept no reason.
    return "cannot be read: the filter module's reads came up short of what the file holds";
  }
  return refhost::statusWords(status, depth);
}

}  // namespace rastool
