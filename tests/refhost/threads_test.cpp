// SPDX-License-Identifier: MIT
// Many saves and loads of different files at once, on parallel threads,
// through the shipped module (librasflt.so with the stand-in kernel): each
// thread writes its own images at every depth and both types, reads them
// back and finds every pixel. Built with ThreadSanitizer (the tsan preset),
// a data race anywhere in the module or the kernel fails the test.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "refhost/bitmap.h"
#include "refhost/load.h"
#include "refhost/module.h"
#include "refhost/save.h"

using refhost::Bitmap;
using refhost::Rgb;

namespace {

// Collects the rows of a load as colours.
class Collect : public refhost::RowSink {
 public:
  bool begin(const refhost::ImageLayout& layout) override {
    layout_ = layout;
    return true;
  }
  bool row(int32_t, const unsigned char* data) override {
    std::vector<Rgb> colours(static_cast<size_t>(layout_.width));
    refhost::rowColours(layout_, data, colours.data());
    rows.push_back(colours);
    return true;
  }
  refhost::ImageLayout layout_;
  std::vector<std::vector<Rgb>> rows;
};

// One thread's work: `rounds` images of its own, each saved, probed and
// loaded back. Returns the number of images that came back whole; the first
// thing that went wrong goes to *error.
int saveAndLoad(const refhost::Module& module, const std::string& folder, int thread, int rounds,
                std::string* error) {
  static const int32_t kDepths[] = {1, 4, 8, 24, 32};
  const std::string path = folder + "/" + std::to_string(thread) + ".ras";
  int whole = 0;
  for (int round = 0; round < rounds; ++round) {
    const int32_t depth = kDepths[(thread + round) % 5];
    const bool rle = (thread + round / 5) % 2 == 1;
    const int32_t width = 1 + (thread * 7 + round * 13) % 97;
    const int32_t height = 1 + (thread * 5 + round * 3) % 41;
    const int colours = depth == 1 ? 2 : depth == 4 ? 16 : 256;
    std::vector<Rgb> palette;
    for (int i = 0; i < colours; ++i)
      palette.push_back(Rgb{static_cast<uint8_t>(i * 3 + thread), static_cast<uint8_t>(255 - i),
                            static_cast<uint8_t>(i ^ round)});
    Bitmap source;
    if (!source.create(width, height, 8)) return *error = "no bitmap", whole;
    source.setPalette(palette.data(), colours);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        source.row(y)[x] = static_cast<uint8_t>((x * 7 + y * 3 + thread) % colours);
    const std::string what = "thread " + std::to_string(thread) + " round " +
                             std::to_string(round) + ": depth " + std::to_string(depth) +
                             (rle ? " rle " : " ") + std::to_string(width) + "x" +
                             std::to_string(height);
    if (refhost::saveBitmap(module, path.c_str(), &source, depth, rle) != FLT_SUCCESS)
      return *error = what + ": save failed", whole;
    FltFormatInfo info;
    if (refhost::probeFile(module, path.c_str(), &info) != FLT_SUCCESS)
      return *error = what + ": probe failed", whole;
    Collect sink;
    if (refhost::loadFile(module, path.c_str(), info, &sink, 1 + round % 300) != FLT_SUCCESS)
      return *error = what + ": load failed", whole;
    if (sink.rows.size() != static_cast<size_t>(height)) return *error = what + ": rows", whole;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (sink.rows[y][x] != source.colour(source.row(y)[x]))
          return *error = what + ": pixel " + std::to_string(x) + "," + std::to_string(y), whole;
    ++whole;
  }
  remove(path.c_str());
  return whole;
}

TEST(Threads, ParallelSavesAndLoadsOfDifferentFiles) {
  refhost::Module module;
  std::string error;
  ASSERT_TRUE(refhost::openModule(&module, &error)) << error;
  // A folder of this run's own: runs at once never share a file.
  std::string folder = ::testing::TempDir() + "threads_test_XXXXXX";
  ASSERT_NE(mkdtemp(&folder[0]), nullptr);
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  std::vector<int> whole(kThreads, 0);
  std::vector<std::string> errors(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(
        [&, t] { whole[t] = saveAndLoad(module, folder, t, kRounds, &errors[t]); });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(whole[t], kRounds) << errors[t];
  }
  refhost::closeModule(&module);
  rmdir(folder.c_str());
}

}  // namespace
