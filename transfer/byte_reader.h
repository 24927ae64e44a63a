// SPDX-License-Identifier: MIT
// The loader's byte reader: every file byte behind the data start reaches the
// loader through it, in blocks of the read-buffer size.
//
// The reader owns no memory: the loader allocates the read buffer and lends
// it. Each refill is one hostRead of the whole buffer size; as soon as the
// last byte of a block has been taken the next block is read, before another
// byte is asked for, so the host sees the same reads however the bytes are
// taken (one at a time, or in spans). The count a refill reports is not
// examined beyond knowing which bytes arrived: the part of the buffer that a
// read did not deliver (a short read, a negative count, a file that ended) is
// zero-filled, so bytes that no read supplied come out as zeros and never as a
// block's earlier contents.
//
// It is a byte source for decodeByteRuns (raster/byterun.h): next, peek, skip.
#ifndef RASFLT_TRANSFER_BYTE_READER_H
#define RASFLT_TRANSFER_BYTE_READER_H

#include <stdint.h>
#include <string.h>

#include "rasflt/hostkern.h"

namespace rasflt {

class ByteReader {
 public:
  // Reads `handle` through buffer[0 .. size). Requires size >= 1 and a buffer
  // of that many bytes that outlives the reader. Reads nothing until refill().
  ByteReader(int32_t handle, unsigned char* buffer, uint32_t size)
      : handle_(handle), buffer_(buffer), size_(size) {}
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // Reads the next block of the file into the buffer (one hostRead of the
  // buffer size) and starts taking bytes from its beginning.
  void refill() {
    // The count is not examined for success: the file's contents behind the
    // data start are trusted, and what did not arrive is given as zeros.
    const int32_t got = hostRead(handle_, buffer_, size_);
    const uint32_t delivered =
        got <= 0 ? 0 : (static_cast<uint32_t>(got) > size_ ? size_ : static_cast<uint32_t>(got));
    if (delivered < size_) memset(buffer_ + delivered, 0, size_ - delivered);
    index_ = 0;
  }

  // The next byte; refills at once when it was the block's last.
  unsigned char next() {
    const unsigned char b = buffer_[index_];
    if (++index_ == size_) refill();
    return b;
  }

  // The bytes of the current block not yet taken; always at least one.
  const unsigned char* peek(uint32_t* available) const {
    *available = size_ - index_;
    return buffer_ + index_;
  }

  // Takes n <= *available of the bytes that peek showed.
  void skip(uint32_t n) {
    index_ += n;
    if (index_ == size_) refill();
  }

  // Copies the next `count` bytes to out, block by block across refills.
  void copy(unsigned char* out, uint64_t count) {
    while (count > 0) {
      const uint32_t left = size_ - index_;
      const uint32_t take = count < left ? static_cast<uint32_t>(count) : left;
      memcpy(out, buffer_ + index_, take);
      out += take;
      count -= take;
      skip(take);
    }
  }

 private:
  int32_t handle_;
  unsigned char* buffer_;
  uint32_t size_;
  uint32_t index_ = 0;  // below size_ at all times: a full block is refilled at once
};

}  // namespace rasflt

#endif  // RASFLT_TRANSFER_BYTE_READER_H
