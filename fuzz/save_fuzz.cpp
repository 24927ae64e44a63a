// SPDX-License-Identifier: MIT
// fltSave on arbitrary bitmap sizes, colour counts, palettes, callback
// results and kernel faults, against the scripted kernel and the kit's
// identity conversion. Aborts when an invariant breaks:
//   - every block and the file are given back, nothing is freed or closed
//     twice, and releaseConversion is called once, after every kernel call,
//     whenever prepareConversion was;
//   - the status is one a save can give: success, a failure of the saver, or
//     the value a callback returned;
//   - a save that nothing stands in the way of (valid sizes and slots, no
//     callback or kernel failure) succeeds;
//   - a save that succeeds wrote exactly the file that the kit's reference
//     writer makes of the same image.
// Row data are read up to rowStride, so AddressSanitizer sees a row data
// buffer that is too short.
//
// Input: ten bytes of parameters, then pixel and palette bytes (repeated).
//   0     depth by table (low 3 bits); format 288 (bit 3), 0 (bit 4), else 55;
//         bottom-up (bit 5); the converted bitmap narrower by one (bit 6) or
//         shorter by one (bit 7)
//   1, 2  width, 0 to 1023 (10 bits), then the high bits of byte 2 leave one
//         slot empty: converted (bit 4), row data (bit 5), palette (bit 6)
//   3     source height, 0 to 63 (low 6 bits); bits 6, 7: prepare result 1,
//         2 (success too), 0 or -4
//   4, 5  colours, 0 to 16383 (14 bits); bits 6, 7 of byte 5: convertRow
//         returns 0 or 7 on the call given by byte 6 (none when both clear)
//   7     a kernel fault: the operation by table (low 3 bits) and its kind
//         (bits 3, 4), from then on (bit 5)
//   8     the call number of that fault, from 1 (0: no fault)
//   9     the value of a kValue fault, signed, times 1000
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz/invariant.h"
#include "rasflt/rasflt.h"
#include "raster/rows.h"
#include "tests/testkit/host_doubles.h"
#include "tests/testkit/scripted_kernel.h"

using testkit::FaultKind;
using testkit::Op;
using testkit::SaveHost;
using testkit::ScriptedKernel;

namespace {

using fuzzing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10 || size > (1u << 16)) return 0;
  static const int32_t kDepths[8] = {1, 4, 8, 24, 32, 16, 0, 8};
  static const int32_t kPrepare[4] = {1, 2, 0, -4};
  static const Op kOps[8] = {Op::Open,  Op::Write, Op::Alloc, Op::CopyRow,
                             Op::Close, Op::Free,  Op::Write, Op::Alloc};
  static const FaultKind kKinds[4] = {FaultKind::kFail, FaultKind::kShort, FaultKind::kValue,
                                      FaultKind::kFail};

  const int32_t bpp = kDepths[data[0] & 7];
  const int32_t format = data[0] & 8 ? FLT_FORMAT_RASTER_RLE : data[0] & 16 ? 0 : FLT_FORMAT_RASTER;
  const int32_t orientation = data[0] & 32 ? FLT_ORIENT_BOTTOM_UP : FLT_ORIENT_TOP_DOWN;
  const int32_t width = (data[1] | data[2] << 8) & 1023;
  const int32_t height = data[3] & 63;
  const int32_t colors = (data[4] | data[5] << 8) & 16383;
  const bool encoded = format == FLT_FORMAT_RASTER_RLE;

  ScriptedKernel& kernel = ScriptedKernel::instance();
  kernel.reset();
  kernel.addFile("out.ras", std::vector<unsigned char>(7, 0x42));
  SaveHost host(bpp == 16 || bpp == 0 ? 8 : bpp, width, height, colors, format, orientation);
  host.request.bitsPerPixel = bpp;
  if (data[0] & 64) host.converted.width = width - 1;
  if (data[0] & 128) host.converted.height = height - 1;
  host.fillConverted = (data[2] & 16) == 0;
  host.fillRowData = (data[2] & 32) == 0;
  host.fillPalette = (data[2] & 64) == 0;
  host.prepareResult = kPrepare[data[3] >> 6];
  if (data[5] >> 6 != 0) {
    host.convertResultAt = data[6] + 1;
    host.convertResult = data[5] & 64 ? 0 : 7;
  }
  // The host's row data hold a row of the source and one of the converted
  // bitmap, whichever is longer.
  const uint64_t stride = rasflt::rowStrideFor(bpp, host.converted.width);
  if (stride > host.rowData.size()) host.rowData.resize(static_cast<size_t>(stride));
  // Pixels and palette from the input.
  const uint8_t* fill = data + 10;
  const size_t fillSize = size - 10;
  if (fillSize > 0) {
    for (size_t i = 0; i < host.pixels.size(); ++i) host.pixels[i] = fill[i % fillSize];
    for (size_t i = 8; i < host.paletteBytes.size(); ++i)
      host.paletteBytes[i] = fill[(i * 7) % fillSize];
  }
  if (data[8] != 0) {
    const Op op = kOps[data[7] & 7];
    FaultKind kind = kKinds[data[7] >> 3 & 3];
    const std::vector<FaultKind> kinds = testkit::faultKindsFor(op);
    bool known = false;
    for (FaultKind k : kinds) known = known || k == kind;
    const int64_t value = static_cast<int64_t>(static_cast<int8_t>(data[9])) * 1000;
    if (!known || (op == Op::Open && value >= 0)) kind = FaultKind::kFail;
    kernel.addFault({op, data[8], (data[7] & 32) != 0, kind, value});
  }

  const int32_t status = fltSave(&host.request);

  check(kernel.problems().empty());
  const bool validDepth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32;
  check(host.prepares.size() == (validDepth ? 1u : 0u));
  check(host.releases.size() == host.prepares.size());
  if (!host.releases.empty())
    check(host.releases[0].kernelCalls == static_cast<int>(kernel.calls().size()));
  const bool convertStopped =
      !host.converts.empty() && host.convertResultAt == static_cast<int>(host.converts.size());
  check(status == FLT_SUCCESS || status == FLT_ERR_BPP || status == FLT_ERR_FORMAT ||
        status == FLT_ERR_CREATE || status == FLT_ERR_NOMEM || status == FLT_ERR_WRITE ||
        (status == host.prepareResult && status < 1) ||
        (convertStopped && status == host.convertResult));

  // Nothing stands in the way: the save succeeds.
  const int32_t mapColours = bpp <= 8 ? colors : 0;
  const bool sizesValid =
      host.converted.width >= 0 && host.converted.height >= 0 && mapColours <= 10912;
  const bool slotsValid = host.fillConverted && (mapColours == 0 || host.fillPalette) &&
                          (encoded || height == 0 || host.fillRowData);
  const bool rowsCopied = !encoded || height == 0 || stride <= static_cast<uint64_t>(host.stride);
  if (validDepth && host.prepareResult >= 1 && sizesValid && slotsValid && rowsCopied &&
      !convertStopped && !kernel.faultFired())
    check(status == FLT_SUCCESS);
  // A successful save wrote what the reference writer makes of the image
  // (the converted bitmap's width is the source's, or rows would not match).
  if (status == FLT_SUCCESS && host.converted.width == width)
    check(kernel.file("out.ras") == host.expectedFile());
  return 0;
}
