// SPDX-License-Identifier: MIT
// The kit's own promises, on which every other test leans: a case that leaks
// fails the next one, a fault that means nothing is refused, and the fault
// plan reaches the operations whose results the module ignores.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "rasflt/hostkern.h"
#include "tests/testkit/scripted_kernel.h"

using testkit::FaultKind;
using testkit::Op;
using testkit::ScriptedKernel;

namespace {

ScriptedKernel& kernel() { return ScriptedKernel::instance(); }

TEST(TestKit, ACaseThatLeavesSomethingBehindFailsTheNextOne) {
  (void)hostAlloc(4);
  EXPECT_NONFATAL_FAILURE(kernel().reset(), "1 block (4 bytes) not freed");
  kernel().addFile("f", {1, 2});
  (void)hostOpen("f", HOST_O_BINARY, HOST_S_IREAD);
  EXPECT_NONFATAL_FAILURE(kernel().reset(), "1 handle (f) not closed");
  (void)hostFree(reinterpret_cast<void*>(16));
  EXPECT_NONFATAL_FAILURE(kernel().reset(), "free(s) of blocks not held");
}

TEST(TestKit, AFaultThatMeansNothingIsRefused) {
  EXPECT_NONFATAL_FAILURE(kernel().addFault({Op::Alloc, 1, false, FaultKind::kShort}),
                          "means nothing for alloc");
  EXPECT_NONFATAL_FAILURE(kernel().addFault({Op::Free, 1, false, FaultKind::kValue, 3}),
                          "means nothing for free");
  EXPECT_NONFATAL_FAILURE(kernel().addFault({Op::Open, 1, false, FaultKind::kValue, 5}),
                          "negative handle");
  EXPECT_NONFATAL_FAILURE(kernel().addFault({Op::Read, 0}), "counted from 1");
}

TEST(TestKit, FaultsReachTheCallsWhoseResultsAreIgnored) {
  kernel().addFile("f", {1, 2, 3, 4});
  for (Op op : {Op::Seek, Op::Close, Op::Free, Op::SetPalette}) kernel().addFault({op, 1});
  const int32_t handle = hostOpen("f", HOST_O_BINARY, HOST_S_IREAD);
  EXPECT_EQ(hostSeek(handle, 2, HOST_SEEK_SET), -1);
  unsigned char byte = 0;
  EXPECT_EQ(hostRead(handle, &byte, 1), 1);
  EXPECT_EQ(byte, 1);  // the failed seek did not move
  FltBitmap bitmap;
  FltPaletteEntry palette[HOST_PALETTE_SIZE] = {};
  hostBitmapAttach(&bitmap, nullptr, 0, 0, palette);
  const FltPaletteEntry red = {0, 0, 255, 0};
  EXPECT_EQ(hostSetPalette(&bitmap, &red, 1), 0);
  EXPECT_EQ(palette[0].red, 0);  // nothing set
  EXPECT_EQ(hostFree(hostAlloc(8)), 0);
  EXPECT_EQ(hostClose(handle), -1);
  EXPECT_EQ(kernel().problems(), "");  // the block and the handle were given up all the same
}

}  // namespace
