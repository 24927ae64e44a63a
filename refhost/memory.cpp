// SPDX-License-Identifier: MIT
#include "refhost/memory.h"

#include <stdlib.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "rasflt/hostkern.h"
#include "raster/rows.h"

namespace refhost {

void keepFreedMemory() {
#if !defined(_WIN32)
  hostkernKeepBlocks(1);
#endif
#if defined(__GLIBC__)
  // glibc maps a block above its threshold afresh and unmaps it on free, and
  // gives the top of its heap back once more than its trim threshold is
  // free there: a batch of images of a few MiB then faults in every page of
  // every image again (587,000 faults for 800 files of 1152 x 900). Blocks
  // of up to 4 MiB come from the heap, which keeps 32 MiB free at its top:
  // the buffers of an ordinary image are reused, and what a heap in pieces
  // can hold beyond what is in use stays small (bigger blocks are mappings
  // of their own, the kernel's kept by it). mallopt fails only for a value
  // out of range, and then the heap works as before.
  (void)mallopt(M_MMAP_THRESHOLD, 4 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

void lendKernelBlock(void* block, uint32_t size) {
#if !defined(_WIN32)
  hostkernLend(block, size);
#else
  (void)block;
  (void)size;
#endif
}

void prepareKernelBlock(uint32_t size, uint32_t bytes, int32_t threads) {
#if !defined(_WIN32)
  hostkernPrepare(size, bytes, threads);
#else
  (void)size;
  (void)bytes;
  (void)threads;
#endif
}

ByteEncodedSaveBlocks::ByteEncodedSaveBlocks(Bitmap* rows, int32_t bitsPerPixel, int32_t threads) {
  if (rows == nullptr) return;
  const uint64_t stride = rasflt::rowStrideFor(bitsPerPixel, rows->width());
  const uint64_t image = stride * static_cast<uint64_t>(rows->height() > 0 ? rows->height() : 0);
  if (rows->bitsPerPixel() != bitsPerPixel || image == 0 || 2 * image > UINT32_MAX) return;
  if (rows->rowsWritable() && rows->record()->orientation == FLT_ORIENT_TOP_DOWN &&
      static_cast<uint64_t>(rows->pitch()) == stride) {
    lent_ = true;
    lendKernelBlock(rows->row(0), static_cast<uint32_t>(image));
  }
  if (threads > 0 && bitsPerPixel >= 24) {
    prepared_ = true;
    prepareKernelBlock(static_cast<uint32_t>(2 * image), static_cast<uint32_t>(image), threads);
  }
}

ByteEncodedSaveBlocks::~ByteEncodedSaveBlocks() {
  if (lent_) lendKernelBlock(nullptr, 0);
  if (prepared_) prepareKernelBlock(0, 0, 0);
}

}  // namespace refhost
