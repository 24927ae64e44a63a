// SPDX-License-Identifier: MIT
// Big blocks of the stand-in kernel: kept for the thread that freed them
// and taken again, given back before fresh memory is taken, and lent.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <thread>
#include <vector>

#include "rasflt/hostkern.h"

namespace {

constexpr uint32_t kMiB = uint32_t{1} << 20;

// Resident bytes of this process.
uint64_t residentBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  unsigned long long pages = 0, resident = 0;
  if (f != nullptr) {
    if (fscanf(f, "%llu %llu", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * 4096;
}

// Keeping on for one test, off (and this thread's blocks freed) after.
class KeptBlocks : public testing::Test {
 protected:
  void SetUp() override { hostkernKeepBlocks(1); }
  void TearDown() override { hostkernKeepBlocks(0); }
};

TEST_F(KeptBlocks, AFreedBlockServesTheNextRequestItHolds) {
  struct Case {
    uint32_t kept, asked;
  } const cases[] = {
      {2 * kMiB, 2 * kMiB},      // the same size
      {2 * kMiB, kMiB},          // at most twice what is asked
      {kMiB, kMiB},              // the smallest kept size
      {3 * kMiB, 3 * kMiB - 1},  // a little more than asked
  };
  for (const Case& c : cases) {
    unsigned char* first = static_cast<unsigned char*>(hostAlloc(c.kept));
    ASSERT_NE(first, nullptr);
    memset(first, 1, c.kept);
    hostFree(first);
    unsigned char* second = static_cast<unsigned char*>(hostAlloc(c.asked));
    EXPECT_EQ(second, first) << "kept " << c.kept << ", asked " << c.asked;
    if (second == first) {
      EXPECT_EQ(second[c.asked - 1], 1) << "the block was not kept whole";
    }
    hostFree(second);
    hostkernKeepBlocks(0);  // each case from nothing kept
    hostkernKeepBlocks(1);
  }
}

// Resident memory shows whether a block was kept or given back: pointers
// cannot, as the heap hands a freed address out again.
TEST_F(KeptBlocks, WhatIsKeptGoesBackBeforeFreshMemoryIsTaken) {
  struct Case {
    uint32_t asked;
    const char* why;
  } const cases[] = {
      {200 * kMiB, "more than the kept block holds"},
      {16 * kMiB, "less than half of the kept block"},
  };
  for (const Case& c : cases) {
    const uint64_t before = residentBytes();
    void* a = hostAlloc(64 * kMiB);
    ASSERT_NE(a, nullptr);
    memset(a, 1, 64 * kMiB);
    hostFree(a);
    EXPECT_GE(residentBytes(), before + 60 * kMiB) << "the block was not kept";
    void* b = hostAlloc(c.asked);
    ASSERT_NE(b, nullptr);
    EXPECT_LT(residentBytes(), before + 16 * kMiB)
        << "asked " << c.why << ": have the kept block still, want it freed";
    hostFree(b);
    hostkernKeepBlocks(0);
    hostkernKeepBlocks(1);
  }
}

TEST_F(KeptBlocks, AreTheFreeingThreadsOwn) {
  void* kept = hostAlloc(4 * kMiB);
  ASSERT_NE(kept, nullptr);
  hostFree(kept);
  void* other = nullptr;
  std::thread([&] {
    other = hostAlloc(4 * kMiB);
    hostFree(other);
  }).join();  // that thread's kept block goes when it ends
  EXPECT_NE(other, kept);
  void* again = hostAlloc(4 * kMiB);
  EXPECT_EQ(again, kept);
  hostFree(again);
}

TEST(KernelBlocks, NothingIsKeptWhenKeepingIsOff) {
  const uint64_t before = residentBytes();
  void* a = hostAlloc(64 * kMiB);
  ASSERT_NE(a, nullptr);
  memset(a, 1, 64 * kMiB);
  hostFree(a);
  EXPECT_LT(residentBytes(), before + 16 * kMiB);
}

TEST(KernelBlocks, ALentBlockIsHandedOutOnceForItsSizeAndNotFreed) {
  std::vector<unsigned char> mine(3 * kMiB, 7);
  hostkernLend(mine.data(), 3 * kMiB);
  void* other = hostAlloc(2 * kMiB);  // another size: not the lent one
  EXPECT_NE(other, mine.data());
  void* lent = hostAlloc(3 * kMiB);
  EXPECT_EQ(lent, mine.data());
  void* next = hostAlloc(3 * kMiB);  // lent once
  EXPECT_NE(next, mine.data());
  hostFree(lent);  // back to us: freeing it would break the vector
  hostFree(next);
  hostFree(other);
  EXPECT_EQ(mine[3 * kMiB - 1], 7);

  hostkernLend(mine.data(), 3 * kMiB);
  hostkernLend(nullptr, 0);  // ended before it was taken
  void* fresh = hostAlloc(3 * kMiB);
  EXPECT_NE(fresh, mine.data());
  hostFree(fresh);

  hostkernLend(mine.data(), kMiB - 1);  // too small to lend
  void* small = hostAlloc(kMiB - 1);
  EXPECT_NE(small, mine.data());
  hostFree(small);
}

// A prepared block's first bytes become resident with nothing written to
// them, on the threads asked for; another size, or a request ended, not.
TEST(KernelBlocks, APreparedBlocksPagesAreMadeAhead) {
  struct Case {
    uint32_t prepared, bytes;
    int32_t threads;
    uint32_t asked;
    uint64_t resident;  // at least, MiB; 0: none made
  } const cases[] = {
      {96 * kMiB, 96 * kMiB, 3, 96 * kMiB, 90},
      {96 * kMiB, 96 * kMiB, 1, 96 * kMiB, 90},
      {96 * kMiB, 32 * kMiB, 3, 96 * kMiB, 28},     // the first part alone
      {96 * kMiB, 96 * kMiB, 3, 96 * kMiB - 1, 0},  // another size
      {96 * kMiB, 96 * kMiB, 0, 96 * kMiB, 0},      // no threads
      {0, 0, 0, 96 * kMiB, 0},                      // ended
  };
  for (const Case& c : cases) {
    hostkernPrepare(c.prepared, c.bytes, c.threads);
    const uint64_t before = residentBytes();
    void* block = hostAlloc(c.asked);
    ASSERT_NE(block, nullptr);
    // The pages come in the background: wait for them (or, where none
    // should, a while).
    uint64_t made = 0;
    for (int i = 0; i < (c.resident > 0 ? 500 : 20); ++i) {
      made = (residentBytes() - before) / kMiB;
      if (c.resident > 0 && made >= c.resident) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (c.resident > 0) {
      EXPECT_GE(made, c.resident) << "prepared " << c.bytes << " of " << c.prepared << " on "
                                  << c.threads << " threads, asked " << c.asked;
    } else {
      EXPECT_LT(made, 8u) << "prepared " << c.prepared << " on " << c.threads << " threads, asked "
                          << c.asked;
    }
    if (c.bytes < c.prepared && c.resident > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_LT((residentBytes() - before) / kMiB, c.bytes / kMiB + 8) << "more than asked made";
    }
    hostFree(block);  // waits for the threads
    hostkernPrepare(0, 0, 0);
  }
}

}  // namespace
