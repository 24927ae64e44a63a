// SPDX-License-Identifier: MIT
// The byte-run codec against memcpy, on 64 MiB of image bytes of three kinds:
//   literal  photo-like: a smooth signal with noise, few runs
//   runs     chart-like: runs of 2 to 600 bytes of a few colours
//   worst    0x80 alternating with another byte (the longest stream)
// Every figure carries x_memcpy: the codec's rate over the 64 MiB of image
// bytes divided by memcpy's rate over 64 MiB, measured in the same run, one
// copy beside each timed iteration.
// Each data set's round trip is checked before anything is timed.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "raster/byterun.h"

namespace {

constexpr uint32_t kImageBytes = 64u << 20;

using Bytes = std::vector<unsigned char>;

enum Kind { kLiteral, kRuns, kWorst };
const char* const kKindNames[] = {"literal", "runs", "worst"};

Bytes makeImage(Kind kind) {
  Bytes image(kImageBytes);
  std::mt19937 rng(1234 + kind);
  switch (kind) {
    case kLiteral: {
      // Rows of 4096 bytes: a slow wave across rows and columns plus noise
      // of +-10, so that about one neighbour in twenty is equal.
      std::uniform_int_distribution<int> noise(-10, 10);
      for (uint32_t i = 0; i < kImageBytes; ++i) {
        const uint32_t x = i % 4096, y = i / 4096;
        const int wave = 128 + static_cast<int>((x * 7 + y * 3) % 200) / 2 - 50;
        image[i] = static_cast<unsigned char>(std::clamp(wave + noise(rng), 0, 255));
      }
      break;
    }
    case kRuns: {
      const unsigned char colours[] = {0x00, 0xFF, 0x80, 0x1F, 0xE0, 0x41, 0x7F, 0x03};
      std::uniform_int_distribution<uint32_t> length(2, 600);
      unsigned char previous = 0x00;
      for (uint32_t i = 0; i < kImageBytes;) {
        unsigned char c;
        do c = colours[rng() % 8];
        while (c == previous);
        const uint32_t n = std::min(length(rng), kImageBytes - i);
        memset(&image[i], c, n);
        i += n;
        previous = c;
      }
      break;
    }
    case kWorst:
      for (uint32_t i = 0; i < kImageBytes; ++i) image[i] = i % 2 ? 0x41 : 0x80;
      break;
  }
  return image;
}

struct DataSet {
  Bytes image;
  Bytes stream;
};

// The data sets, made once, their round trips checked.
const DataSet& dataSet(Kind kind) {
  static DataSet sets[3];
  DataSet& set = sets[kind];
  if (set.image.empty()) {
    set.image = makeImage(kind);
    set.stream.assign(2 * static_cast<size_t>(kImageBytes), 0);
    const uint32_t n = rasflt::encodeByteRuns(set.image.data(), kImageBytes, set.stream.data());
    set.stream.resize(n);
    Bytes back(kImageBytes, 0);
    rasflt::MemorySource source(set.stream.data(), n);
    const uint32_t m = rasflt::decodeByteRuns(source, n, back.data(), kImageBytes);
    if (m != kImageBytes || back != set.image || source.taken() != n) {
      fprintf(stderr, "byterun_bench: %s data does not survive the round trip\n", kKindNames[kind]);
      abort();
    }
  }
  return set;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Times each iteration's work itself and, outside the timed part, one memcpy
// of 64 MiB between blocks that are already mapped, so that the ratio
// compares the two under the same conditions (the machine's memory
// bandwidth varies with its load). x_memcpy = memcpy's time / the work's.
class VersusMemcpy {
 public:
  VersusMemcpy() : from_(kImageBytes, 1), to_(kImageBytes, 2) {}

  template <class Work>
  void run(benchmark::State& state, Work work) {
    for (auto _ : state) {
      state.PauseTiming();
      const Clock::time_point c0 = Clock::now();
      memcpy(to_.data(), from_.data(), kImageBytes);
      benchmark::ClobberMemory();
      memcpySeconds_ += secondsSince(c0);
      state.ResumeTiming();
      const Clock::time_point w0 = Clock::now();
      work();
      benchmark::ClobberMemory();
      workSeconds_ += secondsSince(w0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageBytes);
    state.counters["x_memcpy"] = workSeconds_ > 0 ? memcpySeconds_ / workSeconds_ : 0;
  }

 private:
  Bytes from_, to_;
  double memcpySeconds_ = 0;
  double workSeconds_ = 0;
};

void BM_memcpy(benchmark::State& state) {
  Bytes from(kImageBytes, 3), to(kImageBytes, 4);
  VersusMemcpy().run(state, [&] { memcpy(to.data(), from.data(), kImageBytes); });
}

void BM_encode(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const DataSet& set = dataSet(kind);
  Bytes out(2 * static_cast<size_t>(kImageBytes), 0);
  VersusMemcpy().run(state, [&] {
    const uint32_t n = rasflt::encodeByteRuns(set.image.data(), kImageBytes, out.data());
    benchmark::DoNotOptimize(n);
  });
  state.counters["stream_MiB"] = static_cast<double>(set.stream.size()) / (1 << 20);
  state.SetLabel(kKindNames[kind]);
}

void BM_decode(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const DataSet& set = dataSet(kind);
  Bytes out(kImageBytes, 0);
  const uint32_t count = static_cast<uint32_t>(set.stream.size());
  VersusMemcpy().run(state, [&] {
    rasflt::MemorySource source(set.stream.data(), count);
    const uint32_t n = rasflt::decodeByteRuns(source, count, out.data(), kImageBytes);
    benchmark::DoNotOptimize(n);
  });
  state.counters["stream_MiB"] = static_cast<double>(set.stream.size()) / (1 << 20);
  state.SetLabel(kKindNames[kind]);
}

BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_encode)
    ->ArgName("kind")
    ->DenseRange(kLiteral, kWorst)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_decode)
    ->ArgName("kind")
    ->DenseRange(kLiteral, kWorst)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
