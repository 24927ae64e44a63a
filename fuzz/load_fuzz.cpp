// SPDX-License-Identifier: MIT
// fltLoad on arbitrary files, format records and host failures, against the
// scripted kernel. Aborts when an invariant breaks:
//   - every block and the file are given back, nothing is freed or closed
//     twice, and no call uses a handle that is not open;
//   - the status is one that a load can give: success, a failure of the
//     loader, or the value with which the callback ended the load;
//   - the rows come in order, each with the right flags, and a successful
//     load delivers every row of the record's height.
// Row bytes are read up to rowBytes, so AddressSanitizer sees a row buffer
// that is too short.
//
// Input: eight bytes of parameters, then the file.
//   0     read buffer size: 1 + (b & 63), times 97 when bit 6 is set
//   1, 2  record width, signed 16 bits, divided by 16 (-2048 to 2047)
//   3     record height, signed 8 bits
//   4     bitmap height, signed 8 bits
//   5     record depth (low 3 bits) and bitmap depth (next 3 bits), by table
//   6     a host failure: alloc (1), short read (2), read of -1 (3), negative
//         seek (4) in the high nibble, at call number (low nibble) 1 to 15
//   7     the row on which the callback stops (255: never), and with what
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz/invariant.h"
#include "rasflt/rasflt.h"
#include "raster/rows.h"
#include "tests/testkit/scripted_kernel.h"

using testkit::FaultKind;
using testkit::Op;
using testkit::ScriptedKernel;

namespace {

using fuzzing::check;

struct Sink {
  int32_t bitmapHeight;
  uint64_t rowBytes;
  int32_t stopAt;
  int32_t stopWith;
  int32_t next = 0;  // the row index expected next
  unsigned sum = 0;
};

int32_t FLT_CALL takeRow(FltFormatInfo* info, FltBitmap* bitmap, unsigned char* row, int32_t flags,
                         int32_t index, int32_t count, FltHostValue data) {
  Sink* sink = reinterpret_cast<Sink*>(data);
  check(info != nullptr && bitmap != nullptr && row != nullptr && count == 1);
  check(index == sink->next++);
  int32_t want = FLT_ROW_BASE;
  if (index == 0) want |= FLT_ROW_FIRST;
  if (static_cast<int64_t>(index) == static_cast<int64_t>(sink->bitmapHeight) - 1)
    want |= FLT_ROW_LAST;
  check(flags == want);
  for (uint64_t i = 0; i < sink->rowBytes; ++i) sink->sum += row[i];
  return index == sink->stopAt ? sink->stopWith : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1u << 20)) return 0;
  static const int32_t kRecordDepths[8] = {1, 4, 8, 24, 32, 16, 0, -1};
  static const int32_t kBitmapDepths[8] = {1, 4, 8, 16, 24, 32, 2, 8};
  static const int32_t kStops[4] = {0, 2, -9, 0x7FFFFFFF};

  const int32_t readBufferSize = (1 + (data[0] & 63)) * (data[0] & 64 ? 97 : 1);
  const int32_t width = static_cast<int16_t>(data[1] << 8 | data[2]) / 16;
  const int32_t height = static_cast<int8_t>(data[3]);
  const int32_t bitmapHeight = static_cast<int8_t>(data[4]);
  const int32_t depth = kRecordDepths[data[5] & 7];
  const int32_t bitmapDepth = kBitmapDepths[(data[5] >> 3) & 7];

  ScriptedKernel& kernel = ScriptedKernel::instance();
  kernel.reset();
  kernel.addFile("in.ras", std::vector<unsigned char>(data + 8, data + size));
  const int nth = data[6] & 15;
  if (nth != 0) {
    switch (data[6] >> 4 & 3) {
      case 0: kernel.addFault({Op::Alloc, nth}); break;
      case 1: kernel.addFault({Op::Read, nth, false, FaultKind::kShort}); break;
      case 2: kernel.addFault({Op::Read, nth, data[6] >> 6 != 0, FaultKind::kValue, -1}); break;
      case 3: kernel.addFault({Op::Seek, nth, false, FaultKind::kValue, -1}); break;
    }
  }

  FltFormatInfo info;
  memset(&info, 0, sizeof info);
  info.formatCode = FLT_FORMAT_RASTER;
  info.width = width;
  info.height = height;
  info.bitsPerPixel = depth;
  FltBitmap bitmap;
  memset(&bitmap, 0, sizeof bitmap);
  bitmap.width = width;
  bitmap.height = bitmapHeight;
  bitmap.bitsPerPixel = bitmapDepth;

  Sink sink;
  sink.bitmapHeight = bitmapHeight;
  sink.rowBytes = rasflt::hasRowLayout(depth) ? rasflt::rowBytesFor(depth, width) : 0;
  sink.stopAt = data[7] == 255 ? -1 : data[7] >> 2;
  sink.stopWith = kStops[data[7] & 3];

  FltLoadRequest request;
  memset(&request, 0, sizeof request);
  request.fileName = "in.ras";
  request.bitmap = &bitmap;
  request.rowCallback = takeRow;
  request.callbackData = reinterpret_cast<FltHostValue>(&sink);
  request.readBufferSize = readBufferSize;
  request.formatInfo = &info;

  const int32_t status = fltLoad(&request);

  check(kernel.problems().empty());
  const bool stopped = sink.stopAt >= 0 && sink.next == sink.stopAt + 1;
  if (stopped) {
    check(status == sink.stopWith);
  } else {
    check(status == FLT_SUCCESS || status == FLT_ERR_NOMEM || status == FLT_ERR_READ ||
          status == FLT_ERR_FORMAT || status == FLT_ERR_BPP);
  }
  if (status == FLT_SUCCESS) check(sink.next == (height > 0 ? height : 0));
  if (status != FLT_SUCCESS && !stopped) check(sink.next == 0);
  return 0;
}
