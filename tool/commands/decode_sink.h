// The rows of a decode on their way to the writer: the host's reading of
// 32-bit pixels (the pad byte first, last, or as the pixels tell), and zeros
// in place of the bytes a damaged file lacks.
#ifndef RASFLT_TOOL_COMMANDS_DECODE_SINK_H
#define RASFLT_TOOL_COMMANDS_DECODE_SINK_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "refhost/load.h"
#include "refhost/pixels.h"

namespace rastool {

class DecodeSink : public refhost::RowSink {
 public:
  // Hands rows on to `inner`. `present` is the bytes of the image (rows
  // rowStride apart) that the file holds; bytes beyond go out as zeros.
  // With PadPlace::kAuto a 32-bit image's rows are held back until the
  // pixels settle where the pad byte is: at once for most files, after the
  // last row for one written pad last.
  DecodeSink(refhost::RowSink* inner, refhost::PadPlace pad, uint64_t present = UINT64_MAX)
      : inner_(inner), pad_(pad), present_(present) {}

  bool begin(const refhost::ImageLayout& layout) override;
  bool row(int32_t index, const unsigned char* data) override;

  // After a load that succeeded: hands on the rows still held. False when
  // the writer stopped, or with error() when the rows could not be held.
  bool finish();

  // Whether the rows went out read pad last.
  bool padLast() const { return layout_.padLast; }
  const std::string& error() const { return error_; }

 private:
  bool start(bool padLast);
  // The row as handed on: `data`, or a copy with the missing bytes zero.
  const unsigned char* filled(int32_t index, const unsigned char* data);
  uint64_t presentIn(int32_t index) const;

  refhost::RowSink* inner_;
  refhost::PadPlace pad_;
  uint64_t present_;
  refhost::ImageLayout layout_;
  uint64_t rowBytes_ = 0;
  uint64_t stride_ = 0;
  bool holding_ = false;  // deciding where the pad byte is: rows held
  refhost::PadScan scan_;
  std::unique_ptr<unsigned char[]> held_;
  int32_t heldRows_ = 0;
  std::vector<unsigned char> scratch_;
  std::string error_;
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
  // After a load that succeeded: hands on the rows the file ends in or
  // before. False when the sink after it stopped.
  bool finish();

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
