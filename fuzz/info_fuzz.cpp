// SPDX-License-Identifier: MIT
// fltInfo on arbitrary headers and read results, against the scripted
// kernel. Aborts when an invariant breaks:
//   - the probe makes one seek to the start and one read of 30 bytes on the
//     host's handle, and gives back nothing it did not take;
//   - it succeeds exactly when that read gave 30 bytes of a file that starts
//     with the magic number, and fails with FLT_ERR_READ or FLT_ERR_FORMAT
//     otherwise, leaving the record untouched;
//   - on success the record holds what a reader of its own makes of the
//     header, and every byte of the record that is the host's is as it was.
//
// Input: two bytes of parameters, then the file.
//   0  the read: as it is (0), failing (1), short (2), or returning the
//      signed value of byte 1 (3), in the low 2 bits; the seek fails when
//      bit 2 is set, or moves and reports -1 when bit 3 is set
//   1  the value for a read that returns one
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz/invariant.h"
#include "rasflt/rasflt.h"
#include "raster/header.h"
#include "tests/testkit/host_doubles.h"
#include "tests/testkit/scripted_kernel.h"

using testkit::FaultKind;
using testkit::Op;
using testkit::ScriptedKernel;

namespace {

using fuzzing::check;

uint32_t low16(const std::vector<unsigned char>& f, size_t at) {
  return static_cast<uint32_t>(f[at] << 8 | f[at + 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const std::vector<unsigned char> file(data + 2, data + size);
  ScriptedKernel& kernel = ScriptedKernel::instance();
  kernel.reset();
  kernel.addFile("in.ras", file);
  const int32_t handle = kernel.open("in.ras", HOST_O_BINARY, HOST_S_IREAD);
  check(handle >= 0);
  switch (data[0] & 3) {
    case 1: kernel.addFault({Op::Read, 1}); break;
    case 2: kernel.addFault({Op::Read, 1, false, FaultKind::kShort}); break;
    case 3: kernel.addFault({Op::Read, 1, false, FaultKind::kValue, static_cast<int8_t>(data[1])});
  }
  if (data[0] & 4) kernel.addFault({Op::Seek, 1});
  if (data[0] & 8) kernel.addFault({Op::Seek, 1, false, FaultKind::kValue, -1});
  // A seek that failed left the handle at the start all the same.

  FltFormatInfo info;
  memset(&info, 0xEE, sizeof info);
  FltFormatInfo before;
  memcpy(&before, &info, sizeof info);
  FltProbeRequest request = testkit::probeRequest(handle, &info);
  const int32_t status = fltInfo(&request);

  const auto& calls = kernel.calls();
  check(calls.size() == 3 && calls[1].op == Op::Seek && calls[1].a == 0 &&
        calls[1].b == HOST_SEEK_SET && calls[2].op == Op::Read && calls[2].a == 30 &&
        calls[1].handle == handle && calls[2].handle == handle);
  const int64_t got = calls[2].result;
  // What the read delivered: the file's first bytes, unless the fault plan
  // said 30 for fewer (then the probe cannot know, and the fields are not
  // checked against the file).
  const bool whole = got == 30 && file.size() >= 30;
  const bool magic = whole && rasflt::hasMagic(file.data());
  if (got != 30) {
    check(status == FLT_ERR_READ);
  } else if (whole) {
    check(status == (magic ? FLT_SUCCESS : FLT_ERR_FORMAT));
  } else {
    check(status == FLT_SUCCESS || status == FLT_ERR_FORMAT);
  }
  if (status != FLT_SUCCESS) {
    check(memcmp(&info, &before, sizeof info) == 0);
  } else if (whole) {
    FltFormatInfo want;
    memcpy(&want, &before, sizeof want);
    const uint32_t width = low16(file, 6), height = low16(file, 10), depth = low16(file, 14);
    want.formatCode = FLT_FORMAT_RASTER;
    want.width = static_cast<int32_t>(width);
    want.height = static_cast<int32_t>(height);
    want.bitsPerPixel = static_cast<int32_t>(depth);
    want.imageSize = static_cast<uint32_t>(((uint64_t{depth} * width + 31) / 32 * 4 * height));
    const uint32_t type = low16(file, 22);
    const char* name = type == 2   ? "Run Length"
                       : type == 4 ? "Embedded TIFF"
                       : type == 5 ? "Embedded IFF"
                                   : "None";
    memcpy(want.compressionName, name, strlen(name) + 1);
    want.deepColor = depth > 8 ? 1 : 0;
    check(memcmp(&info, &want, sizeof info) == 0);
  }
  (void)kernel.close(handle);
  check(kernel.problems().empty());
  return 0;
}
