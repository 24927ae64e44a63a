// SPDX-License-Identifier: MIT
// The rows of a decode on their way to the writer: the host's reading of
// 32-bit pixels (the pad byte first or last), zeros in place of the bytes a
// damaged file lacks, and rows as the file lays them out where the loader
// reads them otherwise.
#ifndef RASFLT_TOOL_COMMANDS_DECODE_SINK_H
#define RASFLT_TOOL_COMMANDS_DECODE_SINK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "rasflt/rasflt.h"
#include "refhost/load.h"
#include "refhost/pixels.h"
#include "tool/commands/plans.h"
#include "tool/reading/reading.h"

namespace rastool {

class DecodeSink : public refhost::RowSink {
 public:
  // Hands rows on to `inner`, a 32-bit image's read with the pad byte last
  // when `padLast`. `present` is the bytes of the image, rows `stride` apart
  // (0: rowBytes made even), that the file holds; bytes beyond go out as
  // zeros.
  DecodeSink(refhost::RowSink* inner, bool padLast, uint64_t present = UINT64_MAX,
             uint64_t stride = 0)
      : inner_(inner), padLast_(padLast), present_(present), stride_(stride) {}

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
  uint64_t stride_;
  refhost::ImageLayout layout_;
  uint64_t rowBytes_ = 0;
  std::vector<unsigned char> scratch_;
};

// Takes the rows the loader reads, `from` bytes apart in the file, as the
// rows of an image of `height` rows that lie `to` bytes apart, and hands
// those on: row i is the rowBytes at i x `to` of the bytes the loader read,
// zeros past them (the loader may read fewer rows than `height`). So rows
// that the loader read without fill bytes go on as the padded rows of a
// file cut short, or the other way round; and a load of the rows a file
// holds goes on as the whole image. Holds at most two rows.
class FileRows : public refhost::RowSink {
 public:
  FileRows(refhost::RowSink* inner, uint64_t from, uint64_t to, int32_t height)
      : inner_(inner), from_(from), to_(to), height_(height) {}
  bool begin(const refhost::ImageLayout& layout) override;
  bool row(int32_t index, const unsigned char* data) override;
  // After the last row of a load that succeeded: hands on the rows the
  // loaded bytes end in or before, then zeros. False when the sink after
  // it stopped.
  bool end() override;

 private:
  bool handOn(uint64_t end);

  refhost::RowSink* inner_;
  uint64_t from_;
  uint64_t to_;
  int32_t height_;
  uint64_t rowBytes_ = 0;
  int32_t next_ = 0;   // the next row to hand on
  uint64_t base_ = 0;  // the file offset of bytes_[0] in the pixel data
  std::vector<unsigned char> bytes_;
  std::vector<unsigned char> row_;  // a row handed on: rowBytes made even
};

// The sinks between the loader and `inner` that a decode's plan asks for:
// the rows as the plan lays them out (FileRows, where that is not as the
// loader reads them, or where it loads fewer rows than the image has),
// then the host's reading of 32-bit pixels (the pad byte last where
// `padLast`) and zeros past the bytes the file holds (DecodeSink).
class PlannedRows {
 public:
  PlannedRows(refhost::RowSink* inner, const RasterFacts& facts, const LoadPlan& plan,
              const FltFormatInfo& probed, bool padLast);
  PlannedRows(const PlannedRows&) = delete;
  PlannedRows& operator=(const PlannedRows&) = delete;
  // The sink to load into, and the probe's record to load with (as
  // probed, but for the rows to load).
  refhost::RowSink* first() {
    return laidOut_ ? static_cast<refhost::RowSink*>(&rows_) : &decoded_;
  }
  const FltFormatInfo& loaded() const { return loaded_; }
  bool padLast() const { return decoded_.padLast(); }

 private:
  DecodeSink decoded_;
  FileRows rows_;
  FltFormatInfo loaded_;
  bool laidOut_ = false;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_DECODE_SINK_H
