// SPDX-License-Identifier: MIT
// The byte-run codec written plainly, one byte at a time, to compare the real
// one against, and a byte source that behaves like the loader's file reader.
#ifndef RASFLT_TESTKIT_REFERENCE_CODEC_H
#define RASFLT_TESTKIT_REFERENCE_CODEC_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "raster/byterun.h"

namespace testkit {

// A byte source over `data` that holds at most `bufferSize` bytes at a time,
// as a file reader does, and shows only what it holds through peek(). The
// first refill takes `firstFill` bytes (bufferSize when 0), so that tests can
// move the buffer boundaries. A lazy source refills in next() when it is
// empty, and holds nothing before its first next(); an eager one (like the
// loader's reader) fills at once and refills as soon as its last held byte
// is taken, by next() or skip(). Past the end of the data refills get
// nothing and next() hands out 0.
class ChunkedSource {
 public:
  enum Refill { kLazy, kEager };

  ChunkedSource(const unsigned char* data, uint64_t size, uint32_t bufferSize,
                uint32_t firstFill = 0, Refill refill = kLazy)
      : data_(data),
        size_(size),
        bufferSize_(bufferSize),
        nextFill_(firstFill ? firstFill : bufferSize),
        eager_(refill == kEager) {
    if (eager_) this->refill();
  }

  unsigned char next() {
    ++taken_;
    if (head_ == tail_) refill();
    const unsigned char b = head_ == tail_ ? 0 : buffer_[head_++];
    if (eager_ && head_ == tail_) refill();
    return b;
  }
  const unsigned char* peek(uint32_t* available) const {
    *available = tail_ - head_;
    return buffer_.data() + head_;
  }
  void skip(uint32_t n) {
    if (n > tail_ - head_) ++overSkips_;  // the decoder broke the contract
    head_ += n;
    taken_ += n;
    if (eager_ && n > 0 && head_ == tail_) refill();
  }

  uint64_t taken() const { return taken_; }
  int overSkips() const { return overSkips_; }

 private:
  void refill() {
    const uint64_t left = read_ < size_ ? size_ - read_ : 0;
    const uint32_t n = static_cast<uint32_t>(left < nextFill_ ? left : nextFill_);
    buffer_.assign(data_ + read_, data_ + read_ + n);
    read_ += n;
    head_ = 0;
    tail_ = n;
    nextFill_ = bufferSize_;
  }

  const unsigned char* data_;
  uint64_t size_;
  uint32_t bufferSize_;
  uint32_t nextFill_;
  bool eager_;
  uint64_t read_ = 0;
  std::vector<unsigned char> buffer_;
  uint32_t head_ = 0;
  uint32_t tail_ = 0;
  uint64_t taken_ = 0;
  int overSkips_ = 0;
};

// The encoder step by step as the format describes it: previous byte, an
// uncapped repeat count, no look-ahead.
inline std::vector<unsigned char> referenceEncode(const std::vector<unsigned char>& in) {
  std::vector<unsigned char> out;
  auto single = [&](unsigned char v) {
    out.push_back(v);
    if (v == 0x80) out.push_back(0);
  };
  auto run = [&](unsigned char v, uint64_t k) {
    for (; k > 256; k -= 256) out.insert(out.end(), {0x80, 0xFF, v});
    if (k >= 2) out.insert(out.end(), {0x80, static_cast<unsigned char>(k - 1), v});
    if (k == 1) single(v);
  };
  if (in.empty()) return out;
  if (in.size() == 1) {
    single(in[0]);
    return out;
  }
  unsigned char prev = in[0];
  uint64_t repeat = 0;
  for (size_t i = 1; i < in.size(); ++i) {
    const unsigned char cur = in[i];
    const bool last = i == in.size() - 1;
    if (cur == prev) {
      ++repeat;
      if (last) run(prev, repeat + 1);
    } else {
      if (repeat >= 2) {
        run(prev, repeat + 1);
      } else if (repeat == 1) {
        if (prev == 0x80) {
          run(prev, 2);
        } else {
          out.insert(out.end(), {prev, prev});
        }
      } else {
        single(prev);
      }
      repeat = 0;
      if (last) single(cur);
    }
    prev = cur;
  }
  return out;
}

// What decoding gives: the bytes written and the stream bytes taken.
struct Decoded {
  std::vector<unsigned char> bytes;
  uint64_t taken = 0;
  bool operator==(const Decoded& o) const { return bytes == o.bytes && taken == o.taken; }
};

// The decoder step by step, bounded by `capacity`, over `stream` followed by
// zeros (as MemorySource hands out past its end).
inline Decoded referenceDecode(const std::vector<unsigned char>& stream, uint32_t inputCount,
                               uint32_t capacity) {
  Decoded d;
  auto next = [&]() -> unsigned char {
    const uint64_t at = d.taken++;
    return at < stream.size() ? stream[at] : 0;
  };
  if (inputCount == 0) return d;
  while (d.bytes.size() < capacity) {
    const unsigned char c = next();
    if (c != 0x80) {
      d.bytes.push_back(c);
    } else {
      const unsigned char n = next();
      if (n == 0) {
        d.bytes.push_back(0x80);
      } else {
        const unsigned char v = next();
        for (uint32_t k = 0; k <= n && d.bytes.size() < capacity; ++k) d.bytes.push_back(v);
      }
    }
    if (d.taken >= inputCount) break;
  }
  return d;
}

}  // namespace testkit

#endif  // RASFLT_TESTKIT_REFERENCE_CODEC_H
