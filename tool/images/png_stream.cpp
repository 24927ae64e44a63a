// SPDX-License-Identifier: MIT
// A PNG's image data filtered and deflated in bands on several threads.
#include "tool/images/png_stream.h"

#include <errno.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>

#include "raster/big_endian.h"
#include "tool/images/image.h"
#include "tool/platform/threads.h"

namespace rastool {

namespace {

// A band holds about this many bytes of rows.
constexpr size_t kBandBytes = size_t{256} << 10;
// Writable bytes behind a band's last row, for a row packer's word stores.
constexpr size_t kRowSlack = 8;
// At most this many threads deflate.
constexpr int kMaxThreads = 8;
const char kNoMemory[] = "not enough memory for the PNG stream";

// The magnitude of a filtered byte taken as signed, summed over a row: the
// filter whose row sums least is used.
uint64_t magnitude(const unsigned char* row, size_t n) {
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += row[i] < 128 ? row[i] : 256u - row[i];
  return sum;
}

unsigned char paeth(unsigned a, unsigned b, unsigned c) {
  const int p = static_cast<int>(a + b) - static_cast<int>(c);
  const int pa = p > static_cast<int>(a) ? p - static_cast<int>(a) : static_cast<int>(a) - p;
  const int pb = p > static_cast<int>(b) ? p - static_cast<int>(b) : static_cast<int>(b) - p;
  const int pc = p > static_cast<int>(c) ? p - static_cast<int>(c) : static_cast<int>(c) - p;
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
  return static_cast<unsigned char>(pb <= pc ? b : c);
}

// Writes row `cur` (n bytes, pixels of bpp bytes, the row above `up`)
// filtered with filter `type` (1 to 4) into out[0 .. n).
void filterRow(int type, const unsigned char* cur, const unsigned char* up, size_t n, size_t bpp,
               unsigned char* out) {
  const size_t head = bpp < n ? bpp : n;
  switch (type) {
    case 1:
      memcpy(out, cur, head);
      for (size_t i = bpp; i < n; ++i) out[i] = static_cast<unsigned char>(cur[i] - cur[i - bpp]);
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(cur[i] - up[i]);
      break;
    case 3:
      for (size_t i = 0; i < head; ++i) out[i] = static_cast<unsigned char>(cur[i] - up[i] / 2);
      for (size_t i = bpp; i < n; ++i)
        out[i] = static_cast<unsigned char>(cur[i] - (cur[i - bpp] + up[i]) / 2);
      break;
    default:
      for (size_t i = 0; i < head; ++i) out[i] = static_cast<unsigned char>(cur[i] - up[i]);
      for (size_t i = bpp; i < n; ++i)
        out[i] = static_cast<unsigned char>(cur[i] - paeth(cur[i - bpp], up[i], up[i - bpp]));
  }
}

}  // namespace

bool writePngChunk(FILE* out, const char type[4], const unsigned char* data, size_t size) {
  errno = 0;
  unsigned char head[8];
  rasflt::writeBig32(head, static_cast<uint32_t>(size));
  memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (size > 0) crc = crc32_z(crc, data, size);
  unsigned char tail[4];
  rasflt::writeBig32(tail, static_cast<uint32_t>(crc));
  return fwrite(head, 1, 8, out) == 8 && (size == 0 || fwrite(data, 1, size, out) == size) &&
         fwrite(tail, 1, 4, out) == 4;
}

struct PngStream::Band {
  std::vector<unsigned char> rows;      // rowBytes a row
  std::vector<unsigned char> previous;  // the row above the first
  size_t count = 0;
  bool last = false;
  std::vector<unsigned char> output;  // raw deflate, ended by a sync flush or the final block
  uint32_t adler = 1;
  size_t filteredBytes = 0;
  bool done = false;
  bool ok = true;
  const char* failure = nullptr;  // the words when not ok
};

// What a thread needs to filter and deflate bands: its deflate stream and
// room for a band's filtered rows.
struct PngStream::Deflater {
  Deflater(int level, bool filtered) {
    memset(&z, 0, sizeof z);
    ready = deflateInit2(&z, level, Z_DEFLATED, -15, 8,
                         filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream z;
  bool ready;
  std::vector<unsigned char> filtered, trial;
};

PngStream::PngStream(FILE* out, size_t rowBytes, size_t pixelBytes, bool filtered, int level)
    : out_(out),
      rowBytes_(rowBytes),
      pixelBytes_(pixelBytes),
      filtered_(filtered),
      level_(level),
      bandRows_(std::max<size_t>(1, kBandBytes / (rowBytes + 1))),
      previous_(rowBytes, 0) {
  filling_.reset(new Band);
  filling_->rows.resize(bandRows_ * rowBytes_ + kRowSlack);
  filling_->previous = previous_;
  // Threads from the CPUs that no other thread of ours holds; with none,
  // this thread deflates each band as it is submitted.
  const int taken = takeSpareThreads(kMaxThreads);
  const int started = startThreads(
      taken, [this] { work(); }, &threads_);
  returnThreads(taken - started);
  if (started == 0) inline_.reset(new Deflater(level_, filtered_));
}

PngStream::~PngStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : threads_) t.join();
  returnThreads(static_cast<int>(threads_.size()));
}

unsigned char* PngStream::rowRoom() { return filling_->rows.data() + filling_->count * rowBytes_; }

bool PngStream::add() {
  if (++filling_->count == bandRows_) submit(false);
  return !failed_;
}

void PngStream::submit(bool last) {
  Band* band = filling_.get();
  band->last = last;
  band->rows.resize(band->count * rowBytes_);
  if (band->count > 0)
    memcpy(previous_.data(), band->rows.data() + (band->count - 1) * rowBytes_, rowBytes_);
  if (inline_ != nullptr) {
    deflateBand(band, inline_.get());
    band->done = true;
    order_.push_back(std::move(filling_));
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      order_.push_back(std::move(filling_));
      queue_.push_back(band);
    }
    workReady_.notify_one();
  }
  // Bands in flight: one per thread, and one more being written.
  while (!failed_ && order_.size() > threads_.size() + 1) writeOldest();
  if (!last) {
    filling_.reset(new Band);
    filling_->rows.resize(bandRows_ * rowBytes_ + kRowSlack);
    filling_->previous = previous_;
  }
}

bool PngStream::writeOldest() {
  std::unique_ptr<Band> band;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    bandDone_.wait(lock, [this] { return order_.front()->done; });
    band = std::move(order_.front());
    order_.pop_front();
  }
  if (!band->ok) {
    error_ = band->failure;
    failed_ = true;
    return false;
  }
  std::vector<unsigned char>& data = band->output;
  if (!headerWritten_) {
    // Deflate with a 32 KiB window; the level's class in FLEVEL.
    const unsigned char flags = level_ < 2 ? 0x01 : level_ < 6 ? 0x5E : level_ == 6 ? 0x9C : 0xDA;
    data.insert(data.begin(), {0x78, flags});
    headerWritten_ = true;
  }
  adler_ = static_cast<uint32_t>(
      adler32_combine(adler_, band->adler, static_cast<z_off_t>(band->filteredBytes)));
  if (band->last) {
    unsigned char tail[4];
    rasflt::writeBig32(tail, adler_);
    data.insert(data.end(), tail, tail + 4);
  }
  if (!data.empty() && !writePngChunk(out_, "IDAT", data.data(), data.size())) {
    error_ = writeFailure(errno);
    failed_ = true;
  }
  return !failed_;
}

bool PngStream::finish() {
  submit(true);
  while (!failed_ && !order_.empty()) writeOldest();
  return !failed_;
}

void PngStream::filterBand(Band* band, Deflater* d) const {
  const size_t n = rowBytes_;
  d->filtered.resize(band->count * (n + 1));
  d->trial.resize(n);
  for (size_t r = 0; r < band->count; ++r) {
    const unsigned char* cur = band->rows.data() + r * n;
    const unsigned char* up = r == 0 ? band->previous.data() : cur - n;
    unsigned char* out = d->filtered.data() + r * (n + 1);
    out[0] = 0;
    memcpy(out + 1, cur, n);
    if (!filtered_) continue;
    uint64_t best = magnitude(cur, n);
    for (int type = 1; type <= 4; ++type) {
      filterRow(type, cur, up, n, pixelBytes_, d->trial.data());
      const uint64_t m = magnitude(d->trial.data(), n);
      if (m < best) {
        best = m;
        out[0] = static_cast<unsigned char>(type);
        memcpy(out + 1, d->trial.data(), n);
      }
    }
  }
}

void PngStream::deflateBand(Band* band, Deflater* d) const {
  try {
    filterBand(band, d);
    std::vector<unsigned char>& filtered = d->filtered;
    band->filteredBytes = filtered.size();
    band->adler = static_cast<uint32_t>(adler32_z(1, filtered.data(), filtered.size()));
    band->ok = d->ready && deflateReset(&d->z) == Z_OK;
    if (band->ok) {
      z_stream& z = d->z;
      band->output.resize(deflateBound(&z, filtered.size()) + 64);
      z.next_in = filtered.data();
      z.avail_in = static_cast<uInt>(filtered.size());
      z.next_out = band->output.data();
      z.avail_out = static_cast<uInt>(band->output.size());
      const int status = deflate(&z, band->last ? Z_FINISH : Z_SYNC_FLUSH);
      band->ok = band->last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
      band->output.resize(band->output.size() - z.avail_out);
    }
    if (!band->ok) band->failure = d->ready ? "cannot compress the image" : kNoMemory;
  } catch (const std::bad_alloc&) {
    band->ok = false;
    band->failure = kNoMemory;
  }
  std::vector<unsigned char>().swap(band->rows);
}

void PngStream::work() {
  // Caught here, so that nothing ends the process from this thread: a
  // stream without memory fails its band instead.
  std::unique_ptr<Deflater> d;
  try {
    d.reset(new Deflater(level_, filtered_));
  } catch (const std::bad_alloc&) {
  }
  for (;;) {
    Band* band;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;
      band = queue_.front();
      queue_.pop_front();
    }
    if (d != nullptr) {
      deflateBand(band, d.get());
    } else {
      band->ok = false;
      band->failure = kNoMemory;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      band->done = true;
    }
    bandDone_.notify_all();
  }
}

}  // namespace rastool
