// SPDX-License-Identifier: MIT
// The rows of a decode on their way to the writer: the host's reading of
// 32-bit pixels (the pad byte first or last), zeros in place of the bytes a
// damaged file lacks, and rows that may be a padded file cut short read so.
#ifndef RASFLT_TOOL_COMMANDS_DECODE_SINK_H
#define RASFLT_TOOL_COMMANDS_DECODE_SINK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "refhost/load.h"
#include "refhost/pixels.h"

namespace rastool {

class DecodeSink : public refhost::RowSink {
 public:
  // Hands rows on to `inner`, a 32-bit image's read with the pad byte last
  // when `padLast`. `present` is the bytes of the image (rows rowStride
  // apart) that the file holds; bytes beyond go out as zeros.
  DecodeSink(refhost::RowSink* inner, bool padLast, uint64_t present = UINT64_MAX)
      : inner_(inner), padLast_(padLast), present_(present) {}

  bool begin(const refhost::ImageLayout& layout) override;
  bool row(int32_t index, const unsigned char* data) override;
  bool end() override { return inner_->end(); }

  // Whether the rows went out read pad last.
  bool padLast() const { return layout_.padLast; }

 private:
  // The row as handed on: `data`, or a copy with the missing bytes zero.
  const unsigned char* filled(int32_t index, const unsigned char* data);
  uint64_t presentIn(int32_t index) const;

  refhost::RowSink* inner_;
  bool padLast_;
  uint64_t present_;
  refhost::ImageLayout layout_;
  uint64_t rowBytes_ = 0;
  uint64_t stride_ = 0;
  std::vector<unsigned char> scratch_;
};

// Takes rows that the loader read without fill bytes (rowBytes apart in the
// file) as the padded rows of a file cut short, and hands those on: row i
// is the rowBytes at i x rowStride of the bytes the loader read, zeros
// where the file ends. Holds at most two rows.
class PaddedReading : public refhost::RowSink {
 public:
  explicit PaddedReading(refhost::RowSink* inner) : inner_(inner) {}
  bool begin(const refhost::ImageLayout& layout) override;
  bool row(int32_t index, const unsigned char* data) override;
  // After the last row of a load that succeeded: hands on the rows the
  // file ends in or before. False when the sink after it stopped.
  bool end() override;

 private:
  bool handOn(uint64_t end);

  refhost::RowSink* inner_;
  uint64_t rowBytes_ = 0;
  uint64_t stride_ = 0;
  int32_t height_ = 0;
  int32_t next_ = 0;   // the next row to hand on
  uint64_t base_ = 0;  // the file offset of bytes_[0] in the pixel data
  std::vector<unsigned char> bytes_;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_DECODE_SINK_H
