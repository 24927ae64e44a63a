// SPDX-License-Identifier: MIT
// fltLoad and fltSave end to end through the stand-in kernel, on a
// 4096 x 4096 image of 8 bits per pixel in a file of the build folder.
// Each figure carries x_baseline: the module's rate divided by that of the
// least a host could do for the same file, measured in the same run:
//   load  reading the file in blocks of the same size, and copying each row
//         once (out of the blocks for type 1, out of memory for type 2)
//   save  copying each row of the image once, and writing the bytes of the
//         file the module wrote in blocks of 32768
// The baselines do no encoding or decoding, so for type 2 the ratio shows
// what the codec costs over plain I/O.
// Each file is checked to load back to its image before anything is timed.
// Beside the ratio each figure gives what the module's calls cost the
// process, per call: minor page faults and user and system time (most of a
// type-2 call's system time is the faults of its whole-image blocks).
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rasflt/hostkern.h"
#include "rasflt/rasflt.h"

namespace {

constexpr int32_t kSide = 4096;
constexpr int32_t kReadBuffer = 32768;

using Bytes = std::vector<unsigned char>;

// A chart-like image: runs of 2 to 600 bytes of a few values.
Bytes makeImage() {
  Bytes image(static_cast<size_t>(kSide) * kSide);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> run(2, 600), value(0, 15);
  for (size_t i = 0; i < image.size();) {
    const size_t n = std::min<size_t>(static_cast<size_t>(run(rng)), image.size() - i);
    memset(&image[i], value(rng) * 17, n);
    i += n;
  }
  return image;
}

struct Source {
  FltBitmap bitmap;
  FltBitmap converted;
  FltPaletteEntry palette[256];
  unsigned char paletteBlock[8 + 4 * 256];
  const Bytes* image;
  Bytes row;
};

int32_t FLT_CALL prepare(FltBitmap* source, FltBitmap** converted, int32_t, uint32_t*,
                         unsigned char** rowData, int32_t, FltHostValue arg1, FltHostValue,
                         FltPaletteBlock** palette) {
  Source* s = reinterpret_cast<Source*>(arg1);
  *converted = &s->converted;
  *rowData = s->row.data();
  *palette = reinterpret_cast<FltPaletteBlock*>(s->paletteBlock);
  (void)source;
  return 1;
}

int32_t FLT_CALL release(FltBitmap*, FltBitmap**, uint32_t*, unsigned char**, FltPaletteBlock**) {
  return 1;
}

int32_t FLT_CALL convertRow(FltBitmap*, FltBitmap*, unsigned char* rowData, int32_t rowIndex,
                            int32_t, uint32_t, FltHostValue arg1, FltHostValue, FltPaletteBlock*) {
  const Source* s = reinterpret_cast<const Source*>(arg1);
  memcpy(rowData, s->image->data() + static_cast<size_t>(rowIndex) * kSide, kSide);
  return 1;
}

Source* makeSource(const Bytes& image) {
  Source* s = new Source();
  s->image = &image;
  s->row.resize(kSide);
  for (FltBitmap* b : {&s->bitmap, &s->converted}) {
    b->width = kSide;
    b->height = kSide;
    b->bitsPerPixel = 8;
    b->colorCount = 256;
    b->orientation = FLT_ORIENT_TOP_DOWN;
  }
  for (int i = 0; i < 256; ++i) {
    unsigned char* e = s->paletteBlock + 8 + 4 * i;
    e[0] = e[1] = e[2] = static_cast<unsigned char>(i);
    e[3] = 0;
  }
  hostBitmapAttach(&s->bitmap, const_cast<unsigned char*>(image.data()), kSide, kSide, s->palette);
  return s;
}

int32_t save(Source* s, const std::string& path, bool encoded) {
  FltSaveRequest request;
  memset(&request, 0, sizeof request);
  request.fileName = path.c_str();
  request.bitmap = &s->bitmap;
  request.bitsPerPixel = 8;
  request.formatCode = encoded ? FLT_FORMAT_RASTER_RLE : FLT_FORMAT_RASTER;
  request.convertArg1 = reinterpret_cast<FltHostValue>(s);
  request.prepareConversion = prepare;
  request.releaseConversion = release;
  request.convertRow = convertRow;
  return fltSave(&request);
}

struct Sink {
  Bytes* out;
  int64_t rows;
};

int32_t FLT_CALL takeRow(FltFormatInfo*, FltBitmap*, unsigned char* row, int32_t, int32_t index,
                         int32_t, FltHostValue data) {
  Sink* sink = reinterpret_cast<Sink*>(data);
  if (sink->out != nullptr)
    memcpy(sink->out->data() + static_cast<size_t>(index) * kSide, row, kSide);
  ++sink->rows;
  return 1;
}

int32_t load(const std::string& path, Bytes* out) {
  FltFormatInfo info;
  memset(&info, 0, sizeof info);
  const int32_t handle = hostOpen(path.c_str(), HOST_O_BINARY, HOST_S_IREAD);
  FltProbeRequest probe;
  memset(&probe, 0, sizeof probe);
  probe.fileHandle = handle;
  probe.formatInfo = &info;
  const int32_t probed = fltInfo(&probe);
  (void)hostClose(handle);
  if (probed != FLT_SUCCESS) return probed;
  FltBitmap bitmap;
  memset(&bitmap, 0, sizeof bitmap);
  bitmap.width = info.width;
  bitmap.height = info.height;
  bitmap.bitsPerPixel = info.bitsPerPixel;
  Sink sink{out, 0};
  FltLoadRequest request;
  memset(&request, 0, sizeof request);
  request.fileName = path.c_str();
  request.bitmap = &bitmap;
  request.rowCallback = takeRow;
  request.callbackData = reinterpret_cast<FltHostValue>(&sink);
  request.readBufferSize = kReadBuffer;
  request.formatInfo = &info;
  return fltLoad(&request);
}

// The baseline load: the file read in blocks of the read-buffer size, and
// each row copied once: out of the blocks for type 1, out of the image in
// memory for type 2 (as a host that had the decoded rows already).
void baselineLoad(const std::string& path, bool encoded, const Bytes& image, unsigned char* row) {
  const int32_t handle = hostOpen(path.c_str(), HOST_O_BINARY, HOST_S_IREAD);
  static Bytes block(kReadBuffer);
  size_t inRow = 0;
  int32_t got;
  while ((got = hostRead(handle, block.data(), kReadBuffer)) > 0) {
    for (int32_t i = 0; !encoded && i < got;) {
      const size_t n = std::min<size_t>(static_cast<size_t>(got - i), kSide - inRow);
      memcpy(row + inRow, block.data() + i, n);
      inRow = (inRow + n) % kSide;
      i += static_cast<int32_t>(n);
    }
  }
  (void)hostClose(handle);
  for (size_t at = 0; encoded && at < image.size(); at += kSide)
    memcpy(row, image.data() + at, kSide);
  benchmark::DoNotOptimize(row);
}

// The baseline save: every row of the image copied once, and the bytes of
// the file the module wrote written in blocks of 32768.
void baselineSave(const std::string& path, const Bytes& image, const Bytes& file,
                  unsigned char* row) {
  for (size_t at = 0; at < image.size(); at += kSide) memcpy(row, image.data() + at, kSide);
  benchmark::DoNotOptimize(row);
  const int32_t handle = hostOpen(
      path.c_str(), HOST_O_BINARY | HOST_O_TRUNC | HOST_O_CREAT | HOST_O_RDWR, HOST_S_IWRITE);
  for (size_t i = 0; i < file.size(); i += 32768)
    (void)hostWrite(handle, file.data() + i,
                    static_cast<uint32_t>(std::min<size_t>(32768, file.size() - i)));
  (void)hostClose(handle);
}

Bytes readWhole(const std::string& path) {
  Bytes out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

const Bytes& image() {
  static const Bytes bytes = makeImage();
  return bytes;
}

// Saves the image to `path` and checks that it loads back to the same rows;
// false (with the benchmark marked failed) when it does not.
bool roundTrip(benchmark::State& state, Source* s, const std::string& path, bool encoded) {
  Bytes back(image().size());
  if (save(s, path, encoded) == FLT_SUCCESS && load(path, &back) == FLT_SUCCESS && back == image())
    return true;
  state.SkipWithError("round trip failed");
  return false;
}

// The process's minor faults and user and system seconds so far.
struct Usage {
  double faults = 0, user = 0, system = 0;
};

Usage usageNow() {
  rusage r;
  getrusage(RUSAGE_SELF, &r);
  Usage u;
  u.faults = static_cast<double>(r.ru_minflt);
  u.user = static_cast<double>(r.ru_utime.tv_sec) + 1e-6 * static_cast<double>(r.ru_utime.tv_usec);
  u.system =
      static_cast<double>(r.ru_stime.tv_sec) + 1e-6 * static_cast<double>(r.ru_stime.tv_usec);
  return u;
}

// Times `module` as the benchmark and `baseline` beside it, untimed, and
// reports their ratio as x_baseline, and the module's faults, user and
// system milliseconds per call.
template <class Module, class Baseline>
void timeAgainst(benchmark::State& state, bool encoded, Module module, Baseline baseline) {
  double moduleSeconds = 0, baselineSeconds = 0;
  Usage used;
  for (auto _ : state) {
    const Usage u0 = usageNow();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(module());
    moduleSeconds += seconds(t0);
    const Usage u1 = usageNow();
    used.faults += u1.faults - u0.faults;
    used.user += u1.user - u0.user;
    used.system += u1.system - u0.system;
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    baseline();
    baselineSeconds += seconds(t0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(image().size()));
  state.counters["x_baseline"] = baselineSeconds / moduleSeconds;
  const double calls = static_cast<double>(state.iterations());
  state.counters["faults"] = used.faults / calls;
  state.counters["user_ms"] = 1e3 * used.user / calls;
  state.counters["sys_ms"] = 1e3 * used.system / calls;
  state.SetLabel(encoded ? "type 2" : "type 1");
}

void BM_load(benchmark::State& state) {
  const bool encoded = state.range(0) != 0;
  const std::string path = encoded ? "bench-load-rle.ras" : "bench-load.ras";
  std::unique_ptr<Source> s(makeSource(image()));
  if (!roundTrip(state, s.get(), path, encoded)) return;
  Bytes row(kSide);
  timeAgainst(
      state, encoded, [&] { return load(path, nullptr); },
      [&] { baselineLoad(path, encoded, image(), row.data()); });
  remove(path.c_str());
}

void BM_save(benchmark::State& state) {
  const bool encoded = state.range(0) != 0;
  const std::string path = encoded ? "bench-save-rle.ras" : "bench-save.ras";
  std::unique_ptr<Source> s(makeSource(image()));
  if (!roundTrip(state, s.get(), path, encoded)) return;
  const Bytes file = readWhole(path);
  Bytes row(kSide);
  timeAgainst(
      state, encoded, [&] { return save(s.get(), path, encoded); },
      [&] { baselineSave("bench-baseline.raw", image(), file, row.data()); });
  remove(path.c_str());
  remove("bench-baseline.raw");
}

BENCHMARK(BM_load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
