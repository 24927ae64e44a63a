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

namespace rasflt {

constexpr unsigned char kRunEscape = 0x80;  // FLT_RUN_ESCAPE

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
  unsigned char next() { return pos_ < size_ ? data_[pos_++] : (++pos_, 0); }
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

// Decodes items from `source` into out[0 .. capacity).
//
// Items are taken while fewer than `inputCount` stream bytes have been
// consumed; the test is made only between items, so an item whose first byte
// lies within the count is completed from the source even when its count or
// value byte lies beyond it. An inputCount of 0 decodes nothing.
//
// Bounded: the decoder never writes at or past out[capacity]. A run that
// would pass the end is cut at it, and once the output is full decoding stops
// and the source is asked for nothing more. Returns the bytes written.
template <class Source>
uint32_t decodeByteRuns(Source& source, uint32_t inputCount, unsigned char* out,
                        uint32_t capacity) {
  uint64_t consumed = 0;
  uint32_t pos = 0;
  if (inputCount == 0) return 0;
  while (pos < capacity) {
    const unsigned char c = source.next();
    ++consumed;
    if (c != kRunEscape) {
      out[pos++] = c;
    } else {
      const unsigned char n = source.next();
      ++consumed;
      if (n == 0) {
        out[pos++] = kRunEscape;
      } else {
        const unsigned char v = source.next();
        ++consumed;
        const uint32_t room = capacity - pos;
        const uint32_t count = static_cast<uint32_t>(n) + 1 < room ? static_cast<uint32_t>(n) + 1 : room;
        memset(out + pos, v, count);
        pos += count;
      }
    }
    if (consumed >= inputCount) break;
  }
  return pos;
}

// Encodes in[0 .. length) into `out`, which must hold at least 2 * length
// bytes (the stream never exceeds 3m + 2 bytes for 2m + 1 input bytes).
// Returns the number of encoded bytes. Cannot fail.
uint32_t encodeByteRuns(const unsigned char* in, uint32_t length, unsigned char* out);

}  // namespace rasflt

#endif  // RASFLT_RASTER_BYTERUN_H
