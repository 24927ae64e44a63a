// SPDX-License-Identifier: MIT
// The byte-run encoding of type-2 (RT_BYTE_ENCODED) raster files.
//
// A stream is a sequence of items:
//   b            (b != 0x80)  the byte b once
//   80 00                     one byte 0x80
//   80 n v       (n 1..255)   n + 1 copies of v (2 to 256 copies)
// There are no row markers: all rows, fill bytes included, form one stream,
// and a run may cross from one row into the next.
//
// Nothing in this file allocates or calls the host kernel.
#ifndef RASFLT_RASTER_BYTERUN_H
#define RASFLT_RASTER_BYTERUN_H

#include <stdint.h>
#include <string.h>

#include "raster/byterun_words.h"

namespace rasflt {

constexpr unsigned char kRunEscape = 0x80;

// Every byte source for decodeByteRuns has these members, all inline so that
// no byte costs an indirect call:
//
//   unsigned char next();
//       The next byte. Never fails: a source that has run dry hands out 0.
//   const unsigned char* peek(uint32_t* available);
//       The bytes the source holds now, without taking them; *available may
//       be 0, and then the decoder takes bytes through next().
//   void skip(uint32_t n);
//       Takes n <= *available of the bytes peek showed.
//
// MemorySource is such a source over a block of memory, for callers that hold
// the whole stream. Past the end it hands out zeros, as a file that ended would.
class MemorySource {
 public:
  MemorySource(const unsigned char* data, uint64_t size) : data_(data), size_(size) {}
  unsigned char next() {
    if (pos_ < size_) return data_[pos_++];
    ++pos_;
    return 0;
  }
  const unsigned char* peek(uint32_t* available) const {
    const uint64_t left = pos_ < size_ ? size_ - pos_ : 0;
    *available = left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
    return data_ + (pos_ < size_ ? pos_ : size_);
  }
  void skip(uint32_t n) { pos_ += n; }
  // Bytes taken so far, those past the end included.
  uint64_t taken() const { return pos_; }

 private:
  const unsigned char* data_;
  uint64_t size_;
  uint64_t pos_ = 0;
};

namespace byterun_detail {
// Decodes the item that starts at p[k], an escape, to out; returns the stream
// bytes it takes (2 or 3) and moves *out behind what it wrote. May store up to
// 15 bytes behind that. An escaped 0x80 (80 00) goes as a run of one copy,
// so that no branch follows the item's kind, which photo-like streams mix
// at random; p[k + 2] is read either way, within what the block loop holds.
inline uint32_t putItem(const unsigned char* p, uint32_t k, unsigned char** out) {
  const uint32_t n = p[k + 1];
  const uint32_t run = n != 0 ? 1 : 0;
  const unsigned char v = run != 0 ? p[k + 2] : kRunEscape;
  const uint32_t copies = n + 1;  // 1 for an escaped 0x80
  byterun_words::fillChunks(*out, v, copies);
  *out += copies;
  return 2 + run;
}

// Applies the run item 80 n v (n >= 1) at out[0 ..): n + 1 copies of v, cut
// at `room` bytes. Returns the count written.
inline uint32_t putRun(unsigned char* out, uint32_t room, unsigned char n, unsigned char v) {
  const uint32_t copies = static_cast<uint32_t>(n) + 1;
  const uint32_t count = copies < room ? copies : room;
  byterun_words::fill(out, v, count);
  return count;
}

// What is left of the input count once an item of `size` bytes is taken: an
// item that passes the count leaves 0.
inline uint32_t leftAfter(uint32_t left, uint32_t size) { return left > size ? left - size : 0; }
}  // namespace byterun_detail

// Every output for decodeByteRunsTo has these members, inline:
//
//   uint32_t part(unsigned char** at);
//       The next part of the output: sets *at and returns the bytes it
//       holds. Asked once before anything is decoded, and again each time
//       the decoder has filled the part it was given to its end. 0 ends
//       decoding: the output is full.
//   void end(uint32_t written);
//       Decoding has ended with `written` bytes at the start of the last
//       part given (its whole size when the output filled). Once per decode.
//
// The decoder writes each part from its start in order, so a part holds
// exactly the bytes decoded into it when it is given up. It may store up to
// 15 bytes behind what it has written, within the part, and writes over
// them before it gives the part up. Parts of at least kFastPartBytes let
// the decoder take the stream a block at a time; smaller ones are decoded a
// byte at a time.
//
// BufferOutput is the output of callers that hold the whole image: one part,
// the buffer. PartsOutput hands the bytes to a consumer in parts of a window
// the caller lends; CountingOutput only counts them.
class BufferOutput {
 public:
  BufferOutput(unsigned char* out, uint32_t capacity) : out_(out), capacity_(capacity) {}
  uint32_t part(unsigned char** at) {
    *at = out_;
    const uint32_t room = capacity_;
    capacity_ = 0;  // one part only
    return room;
  }
  void end(uint32_t /*written*/) {}

 private:
  unsigned char* out_;
  uint32_t capacity_;
};

// Bounds of the decoder's block loop: it takes a block while the block and
// kFastMargin bytes behind it are held within the input count, and while
// kFastRoom bytes of output are left (the most a block can write, 22 run
// items of 256 on a 64-byte block, and 16 bytes of a last chunk).
namespace byterun_detail {
constexpr uint32_t kFastMargin = 2 * byterun_words::kBlockBytes + 2;
constexpr uint32_t kFastRoom =
    (byterun_words::kBlockBytes + 2) / 3 * 256 + byterun_words::kBlockBytes;
}  // namespace byterun_detail

// The smallest part in which the decoder takes blocks (16 KiB covers the
// block loop's room on every target, with room to spare for its steps).
constexpr uint32_t kFastPartBytes = 16384;
static_assert(kFastPartBytes >= 2 * byterun_detail::kFastRoom, "a part takes two blocks' room");

// Hands the decoded bytes to `consumer` a part at a time: each part is the
// lent window[0 .. size) (size >= 1), or less where `limit` bytes in all
// are reached, and decoding stops at `limit`. The consumer has a member
//   void take(const unsigned char* bytes, uint32_t count);
// that receives each part as it fills and the last part's bytes when
// decoding ends (count 0 is not handed on), in stream order.
template <class Consumer>
class PartsOutput {
 public:
  PartsOutput(unsigned char* window, uint32_t size, uint64_t limit, Consumer* consumer)
      : window_(window), size_(size), limit_(limit), consumer_(consumer) {}
  uint32_t part(unsigned char** at) {
    if (given_ > 0) consumer_->take(window_, given_);  // filled to its end
    handed_ += given_;
    const uint64_t rest = limit_ - handed_;
    given_ = rest < size_ ? static_cast<uint32_t>(rest) : size_;
    *at = window_;
    return given_;
  }
  void end(uint32_t written) {
    if (written > 0) consumer_->take(window_, written);
    handed_ += written;
    given_ = 0;
  }

 private:
  unsigned char* window_;
  uint32_t size_;
  uint64_t limit_;
  Consumer* consumer_;
  uint64_t handed_ = 0;  // bytes of the parts handed on
  uint32_t given_ = 0;   // the size of the part being written
};

// Counts what a stream decodes to, up to `limit` bytes, holding only a
// window of its own (on the stack of whoever holds the output).
class CountingOutput {
 public:
  explicit CountingOutput(uint64_t limit) : limit_(limit) {}
  uint32_t part(unsigned char** at) {
    counted_ += given_;
    const uint64_t rest = limit_ - counted_;
    given_ = rest < sizeof window_ ? static_cast<uint32_t>(rest) : sizeof window_;
    *at = window_;
    return given_;
  }
  void end(uint32_t /*written*/) {}

 private:
  unsigned char window_[2 * kFastPartBytes];
  uint64_t limit_;
  uint64_t counted_ = 0;
  uint32_t given_ = 0;
};

// Decodes items from `source` into `output` (the shape above) and returns
// the number of bytes written to it.
//
// Items are taken while fewer than `inputCount` stream bytes have been
// consumed; the test is made only between items, so an item whose first byte
// lies within the count is completed from the source even when its count or
// value byte lies beyond it (the consumed count then ends one or two bytes
// above inputCount). An inputCount of 0 decodes nothing and takes nothing.
//
// Bounded: the decoder writes only within the parts the output gives. A run
// that crosses from one part into the next goes on in it; one that would
// pass the end of the output is cut there (its item is still taken whole),
// and once the output is full decoding stops and the source is asked for
// nothing more. A first part of 0 bytes takes nothing.
//
// The bytes written, the bytes taken from the source and the point where
// decoding stops are those of taking the stream one byte at a time through
// next(); they do not depend on how much peek() shows at any moment, nor on
// how the output is cut into parts. Items that lie wholly within what
// peek() shows are decoded in place: spans of plain bytes are found and
// copied a word at a time, runs are filled as blocks, so the output must
// not overlap the bytes the source holds. There is no failure: the decoder
// trusts its source.
template <class Source, class Output>
uint64_t decodeByteRunsTo(Source& source, uint32_t inputCount, Output& output) {
  unsigned char* out = nullptr;
  uint32_t capacity = output.part(&out);
  if (capacity == 0) {
    output.end(0);
    return 0;
  }
  uint64_t before = 0;  // bytes written to the parts before this one
  // `left` is the stream bytes still within inputCount; an item starts only
  // while it is above 0, and an item that passes the count leaves it at 0.
  uint32_t left = inputCount;
  uint32_t pos = 0;
  // The copies of a run item that did not fit in the part before.
  uint32_t pending = 0;
  unsigned char pendingValue = 0;
  for (;;) {
    if (pos == capacity) {
      if (left == 0 && pending == 0) break;
      before += capacity;
      capacity = output.part(&out);
      pos = 0;
      if (capacity == 0) break;  // the output is full
      continue;
    }
    if (pending > 0) {
      const uint32_t room = capacity - pos;
      const uint32_t count = pending < room ? pending : room;
      byterun_words::fill(out + pos, pendingValue, count);
      pos += count;
      pending -= count;
      continue;
    }
    if (left == 0) break;
    uint32_t available = 0;
    const unsigned char* held = source.peek(&available);
    uint32_t used = 0;
    // Far from the ends of what is held, of the input count and of the
    // part, the stream is taken a block at a time with no bound checks of
    // their own. A block's escape bytes are found at once as a mask; when
    // none of them lies one or two bytes behind another, every one starts an
    // item and the plain bytes between them are copied as they are, else the
    // items are taken in turn, each clearing the flags of the bytes it takes.
    // An item may end up to two bytes into the next block. Copies and fills
    // go 16 bytes a step: what they store behind their end is overwritten by
    // the items that follow, as at least 30 more stream bytes (15 output
    // bytes or more) are taken before decoding can end and the part has
    // room for them.
    const uint32_t heldWithin = available < left ? available : left;
    if (heldWithin >= byterun_words::kBlockBytes + byterun_detail::kFastMargin &&
        capacity - pos >= byterun_detail::kFastRoom) {
      using byterun_words::bitsBelow;
      using byterun_words::copyBlock;
      using byterun_words::kBlockBytes;
      using byterun_words::lowestBit;
      using byterun_words::Mask;
      const unsigned char* p = held;
      const unsigned char* const pLast =
          held + (heldWithin - kBlockBytes - byterun_detail::kFastMargin);
      unsigned char* o = out + pos;
      unsigned char* const oLast = out + (capacity - byterun_detail::kFastRoom);
      uint32_t at = 0;  // where the next item or plain byte starts in the block
      while (p <= pLast && o <= oLast) {
        Mask escapes = byterun_words::equalMask(p, kRunEscape) & ~bitsBelow(at);
        copyBlock(o, p + at);
        if ((escapes & ((escapes << 1) | (escapes << 2))) == 0) {
          while (escapes != 0) {
            const uint32_t k = lowestBit(escapes);
            escapes &= escapes - 1;
            o += k - at;
            at = k + byterun_detail::putItem(p, k, &o);
            copyBlock(o, p + at);
          }
        } else {
          while (escapes != 0) {
            const uint32_t k = lowestBit(escapes);
            o += k - at;
            at = k + byterun_detail::putItem(p, k, &o);
            copyBlock(o, p + at);
            escapes = at < kBlockBytes ? escapes & ~bitsBelow(at) : 0;
          }
        }
        if (at < kBlockBytes) {
          o += kBlockBytes - at;
          at = kBlockBytes;
        }
        p += kBlockBytes;
        at -= kBlockBytes;
      }
      used = static_cast<uint32_t>(p + at - held);
      pos = static_cast<uint32_t>(o - out);
      left -= used;
    }
    while (pos < capacity && left > 0 && used < available) {
      const uint32_t rest = available - used;
      if (held[used] != kRunEscape) {
        uint32_t limit = rest < left ? rest : left;
        if (capacity - pos < limit) limit = capacity - pos;
        const uint32_t k = byterun_words::copyUntilEscape(out + pos, held + used, limit);
        used += k;
        pos += k;
        left -= k;
        continue;
      }
      if (rest < 2) break;
      const unsigned char n = held[used + 1];
      if (n == 0) {
        out[pos++] = kRunEscape;
        used += 2;
        left = byterun_detail::leftAfter(left, 2);
        continue;
      }
      if (rest < 3) break;
      const unsigned char v = held[used + 2];
      const uint32_t count = byterun_detail::putRun(out + pos, capacity - pos, n, v);
      pos += count;
      pending = static_cast<uint32_t>(n) + 1 - count;
      pendingValue = v;
      used += 3;
      left = byterun_detail::leftAfter(left, 3);
    }
    source.skip(used);
    if (pos == capacity || left == 0) continue;

    // The next item is not wholly held (or nothing is): take it through
    // next(), which lets the source refill between its bytes.
    const unsigned char c = source.next();
    if (c != kRunEscape) {
      out[pos++] = c;
      left -= 1;
      continue;
    }
    const unsigned char n = source.next();
    if (n == 0) {
      out[pos++] = kRunEscape;
      left = byterun_detail::leftAfter(left, 2);
      continue;
    }
    const unsigned char v = source.next();
    const uint32_t count = byterun_detail::putRun(out + pos, capacity - pos, n, v);
    pos += count;
    pending = static_cast<uint32_t>(n) + 1 - count;
    pendingValue = v;
    left = byterun_detail::leftAfter(left, 3);
  }
  output.end(pos);
  return before + pos;
}

// Decodes items from `source` into out[0 .. capacity) and returns the number
// of bytes written: decodeByteRunsTo with the buffer as the one part. The
// decoder never writes at or past out[capacity], a capacity of 0 takes
// nothing, and bytes of the output behind the returned count are left as
// they were.
template <class Source>
uint32_t decodeByteRuns(Source& source, uint32_t inputCount, unsigned char* out,
                        uint32_t capacity) {
  BufferOutput output(out, capacity);
  return static_cast<uint32_t>(decodeByteRunsTo(source, inputCount, output));
}

// Encodes in[0 .. length) into `out`, which must hold at least 2 * length
// bytes (the stream never exceeds 3m + 2 bytes for 2m + 1 input bytes).
// Returns the number of encoded bytes. Cannot fail.
uint32_t encodeByteRuns(const unsigned char* in, uint32_t length, unsigned char* out);

}  // namespace rasflt

#endif  // RASFLT_RASTER_BYTERUN_H
