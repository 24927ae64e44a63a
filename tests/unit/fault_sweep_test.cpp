// SPDX-License-Identifier: MIT
// Every kernel fault in every scenario, the SQLite way: run a scenario once
// and count its kernel calls, then make each call fail in turn, once and from
// then on, in each way that its operation can fail. Every run must end with
// the status the entry point documents for the first failure it notices
// (and the status of the run without faults where it notices none), give
// back every block and handle, and never hand a host junk. Each sweep prints
// how many fault points it covered.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rasflt/rasflt.h"
#include "raster/rows.h"
#include "tests/testkit/host_doubles.h"
#include "tests/testkit/raster_file.h"
#include "tests/testkit/reference_codec.h"
#include "tests/testkit/scripted_kernel.h"

using testkit::Bytes;
using testkit::Call;
using testkit::Fault;
using testkit::FaultKind;
using testkit::Op;
using testkit::ScriptedKernel;

namespace {

ScriptedKernel& kernel() { return ScriptedKernel::instance(); }

// The status the entry point documents when call `j` of the run without
// faults fails with `kind`, or nothing when it does not test that call.
using Documented =
    std::function<std::optional<int32_t>(const std::vector<Call>& log, size_t j, FaultKind kind)>;

// The value a kValue fault returns: a read of nothing, a seek that moved but
// says it failed, a write or copy that claims more than it was asked, a
// negative handle.
int64_t valueFor(Op op) {
  switch (op) {
    case Op::Read: return 0;
    case Op::Seek: return -1;
    case Op::Open: return -2;
    default: return 0x7FFFFFFF;
  }
}

const char* kindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kFail: return "fails";
    case FaultKind::kShort: return "short";
    case FaultKind::kValue: return "value";
  }
  return "?";
}

// Sweeps one scenario. `runCase` sets the case up on a fresh kernel (with the
// faults already planned), runs it, checks what the host was given for the
// status it got, and returns that status. Returns the fault points covered.
int sweep(const std::string& name, const std::function<int32_t()>& runCase,
          const Documented& documented) {
  SCOPED_TRACE(name);
  kernel().reset();
  const int32_t clean = runCase();
  const std::vector<Call> log = kernel().calls();
  EXPECT_EQ(kernel().problems(), "");
  int points = 0;
  for (size_t k = 0; k < log.size(); ++k) {
    const Op op = log[k].op;
    int nth = 0;
    for (size_t i = 0; i <= k; ++i) nth += log[i].op == op;
    for (FaultKind kind : testkit::faultKindsFor(op)) {
      for (bool persistent : {false, true}) {
        SCOPED_TRACE(log[k].str() + " (call " + std::to_string(k + 1) + ") " + kindName(kind) +
                     (persistent ? " from then on" : " once"));
        // The first faulted call that the entry point tests decides the
        // status; the calls before it are the same as without faults.
        std::optional<int32_t> want;
        for (size_t j = k; j < log.size() && !want; ++j)
          if (j == k || (persistent && log[j].op == op)) want = documented(log, j, kind);
        kernel().reset();
        kernel().addFault({op, nth, persistent, kind, valueFor(op)});
        const int32_t status = runCase();
        EXPECT_EQ(status, want.value_or(clean));
        EXPECT_EQ(kernel().problems(), "");
        ++points;
      }
    }
  }
  return points;
}

void report(const char* what, int scenarios, int points) {
  printf("fault sweep: %s, %d scenarios, %d fault points\n", what, scenarios, points);
}

// ---- fltLoad ------------------------------------------------------------------

// The loader tests every read before the read buffer is taken (the header
// tail, the map) and none behind the data start; every seek but two: the one
// to the header tail only positions (a seek that did not move shows in the
// read that follows) and the one back to the data start after the stride was
// decided gives a position the kernel just reported.
std::optional<int32_t> loadDocumented(const std::vector<Call>& log, size_t j, FaultKind kind) {
  const Call& c = log[j];
  size_t firstAlloc = 0;
  while (firstAlloc < log.size() && log[firstAlloc].op != Op::Alloc) ++firstAlloc;
  switch (c.op) {
    case Op::Open: return FLT_ERR_OPEN;
    case Op::Alloc: return FLT_ERR_NOMEM;
    case Op::Read:
      if (j < firstAlloc) return FLT_ERR_READ;
      return std::nullopt;
    case Op::Seek: {
      if (c.b == HOST_SEEK_SET && c.a == 22)
        return kind == FaultKind::kFail ? std::optional<int32_t>(FLT_ERR_READ) : std::nullopt;
      const bool back = c.b == HOST_SEEK_SET && j >= 2 && log[j - 1].op == Op::Seek &&
                        log[j - 1].b == HOST_SEEK_END && log[j - 2].op == Op::Seek &&
                        log[j - 2].b == HOST_SEEK_CUR;
      if (back) return std::nullopt;
      return FLT_ERR_READ;
    }
    default: return std::nullopt;  // close, free and setPalette: results ignored
  }
}

struct LoadScenario {
  std::string name;
  uint32_t type;
  int32_t depth, width, height;
  uint32_t mapType;
  Bytes map;
  int32_t readBufferSize;
  bool unpadded;  // plain rows stored without their fill byte
};

// Runs of three even bytes with a single escape byte 0x80 now and then: the
// encoded stream holds only even bytes too, so any odd byte in a row, however
// a fault cut the stream, is junk the scripted kernel filled a block with.
Bytes evenBytes(size_t n) {
  Bytes out;
  for (size_t group = 0; out.size() < n; ++group) {
    if (group % 5 == 4) {
      out.push_back(0x80);
    } else {
      out.insert(out.end(), 3, static_cast<unsigned char>(2 + group % 60 * 4));
    }
  }
  out.resize(n);
  return out;
}

int32_t runLoad(const LoadScenario& s) {
  const uint64_t rowBytes = rasflt::rowBytesFor(s.depth, s.width);
  const uint64_t stride = s.unpadded ? rowBytes : rasflt::evenRowStride(rowBytes);
  const Bytes image = evenBytes(static_cast<size_t>(stride) * static_cast<size_t>(s.height));
  const Bytes data = s.type == 2 ? testkit::referenceEncode(image) : image;
  testkit::LoadCase c;
  c.prepare(testkit::RasterFile()
                .width(static_cast<uint32_t>(s.width))
                .height(static_cast<uint32_t>(s.height))
                .depth(static_cast<uint32_t>(s.depth))
                .type(s.type)
                .mapType(s.mapType)
                .mapLength(static_cast<uint32_t>(s.map.size()))
                .map(s.map)
                .data(data)
                .bytes(),
            s.width, s.height, s.depth, static_cast<size_t>(stride));
  c.request.readBufferSize = s.readBufferSize;
  const int32_t status = c.run();
  // Every failure comes before the first row; a load that succeeds delivers
  // every row, and no row carries a byte that no file supplied.
  EXPECT_EQ(c.recorder.rows.size(), status == FLT_SUCCESS ? static_cast<size_t>(s.height) : 0u);
  for (const testkit::Row& r : c.recorder.rows)
    for (unsigned char b : r.bytes) EXPECT_EQ(b % 2, 0) << "junk in row " << r.index;
  return status;
}

TEST(FaultSweep, EveryKernelFaultOfALoad) {
  Bytes longMap(900);  // 300 colours: the planes are read where they lie
  for (size_t i = 0; i < longMap.size(); ++i) longMap[i] = static_cast<unsigned char>(i * 5);
  std::vector<LoadScenario> scenarios;
  for (uint32_t type : {1u, 2u})
    for (int32_t depth : {1, 4, 8, 24, 32})
      scenarios.push_back({"type " + std::to_string(type) + ", " + std::to_string(depth) + " bits",
                           type,
                           depth,
                           5,
                           3,
                           0,
                           {},
                           4096,
                           false});
  scenarios.push_back({"7-byte map", 1, 8, 5, 4, 1, {2, 4, 6, 8, 10, 12, 14}, 3, false});
  scenarios.push_back({"raw map, 1 bit", 2, 1, 16, 4, 2, Bytes(6, 2), 4096, false});
  scenarios.push_back({"long map", 1, 8, 6, 3, 1, longMap, 2, false});
  scenarios.push_back({"long map, type 2", 2, 8, 6, 3, 1, longMap, 5, false});
  scenarios.push_back({"type 3, colour order", 3, 24, 2, 3, 0, {}, 7, false});
  scenarios.push_back({"unpadded rows", 1, 8, 5, 3, 0, {}, 4, true});
  for (int32_t size : {1, 2, 3})
    scenarios.push_back({"read buffer " + std::to_string(size), 2, 8, 7, 4, 0, {}, size, false});
  scenarios.push_back({"no rows", 1, 8, 5, 0, 0, {}, 4096, false});
  scenarios.push_back({"no rows, type 2", 2, 8, 5, 0, 0, {}, 4096, false});
  int points = 0;
  for (const LoadScenario& s : scenarios)
    points += sweep(
        s.name, [&s] { return runLoad(s); }, loadDocumented);
  report("fltLoad", static_cast<int>(scenarios.size()), points);
}

// ---- fltSave ------------------------------------------------------------------

// The saver tests every write against the count it asked (a write of 0 bytes
// cut short still wrote all of it) and every row copy against the stride.
std::optional<int32_t> saveDocumented(const std::vector<Call>& log, size_t j, FaultKind kind) {
  const Call& c = log[j];
  switch (c.op) {
    case Op::Open: return FLT_ERR_CREATE;
    case Op::Alloc: return FLT_ERR_NOMEM;
    case Op::Write:
      if (kind == FaultKind::kShort && c.a == 0) return std::nullopt;
      return FLT_ERR_WRITE;
    case Op::CopyRow: return FLT_ERR_FORMAT;
    default: return std::nullopt;  // close and free: results ignored
  }
}

struct SaveScenario {
  std::string name;
  int32_t bpp, width, height, colors, formatCode, orientation;
};

int32_t runSave(const SaveScenario& s) {
  kernel().addFile("out.ras", Bytes(10, 0x42));
  testkit::SaveHost host(s.bpp, s.width, s.height, s.colors, s.formatCode, s.orientation);
  const int32_t status = host.save();
  // The conversion is given back once, after every kernel call.
  EXPECT_EQ(host.releases.size(), 1u);
  if (!host.releases.empty()) {
    EXPECT_EQ(host.releases[0].kernelCalls, static_cast<int>(kernel().calls().size()));
  }
  const Bytes& file = kernel().file("out.ras");
  if (status == FLT_SUCCESS) {
    EXPECT_EQ(file, host.expectedFile());
  } else if (s.formatCode == testkit::kTypeEncoded && kernel().calls()[0].result >= 0 &&
             kernel().countOf(Op::Write) == 0) {
    EXPECT_EQ(file.size(), 0u);  // created, and nothing written before the rows were encoded
  }
  return status;
}

TEST(FaultSweep, EveryKernelFaultOfASave) {
  std::vector<SaveScenario> scenarios;
  for (int32_t format : {testkit::kTypeStandard, testkit::kTypeEncoded})
    for (int32_t orientation : {FLT_ORIENT_TOP_DOWN, FLT_ORIENT_BOTTOM_UP})
      for (int32_t bpp : {1, 4, 8, 24, 32})
        scenarios.push_back({std::to_string(bpp) + " bits, format " + std::to_string(format) +
                                 ", orientation " + std::to_string(orientation),
                             bpp, 7, 3,
                             bpp == 1   ? 2
                             : bpp == 4 ? 16
                             : bpp == 8 ? 256
                                        : 0,
                             format, orientation});
  // Several buffer loads; exactly one buffer (and a last write of 0 bytes);
  // no rows; the largest colour map.
  scenarios.push_back({"streamed", 24, 1000, 30, 0, testkit::kTypeStandard, FLT_ORIENT_BOTTOM_UP});
  scenarios.push_back({"streamed, type 2", 24, 1000, 30, 0, testkit::kTypeEncoded, 0});
  scenarios.push_back({"exactly one buffer", 8, 96, 341, 0, testkit::kTypeStandard, 0});
  scenarios.push_back({"no rows", 4, 7, 0, 16, testkit::kTypeStandard, 0});
  scenarios.push_back({"no rows, type 2", 8, 3, 0, 2, testkit::kTypeEncoded, 0});
  scenarios.push_back({"10912 colours", 8, 4, 2, 10912, testkit::kTypeStandard, 0});
  int points = 0;
  for (const SaveScenario& s : scenarios)
    points += sweep(
        s.name, [&s] { return runSave(s); }, saveDocumented);
  report("fltSave", static_cast<int>(scenarios.size()), points);
}

}  // namespace
