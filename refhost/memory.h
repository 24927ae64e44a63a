// SPDX-License-Identifier: MIT
// What the reference host asks of the stand-in kernel's big blocks
// (rasflt/hostkern.h), and of the C library's heap, to spare its conversions
// fresh memory. Both do nothing on Windows, where the kernel neither keeps
// nor lends.
#ifndef RASFLT_REFHOST_MEMORY_H
#define RASFLT_REFHOST_MEMORY_H

#include <stdint.h>

#include "refhost/bitmap.h"

namespace refhost {

// For a process that converts one image after another: from now on the
// memory a conversion frees is kept for the next instead of going back to
// the system, big kernel blocks (kept for the thread that freed them, see
// hostkernKeepBlocks) and the C library's heap alike (blocks of up to 4 MiB
// come from its heap, which then keeps what is freed for the blocks asked
// for later). For the whole process.
void keepFreedMemory();

// Lends `size` bytes at `block` as the kernel's next block of that size on
// this thread (hostkernLend); (nullptr, 0) ends a lend not taken.
void lendKernelBlock(void* block, uint32_t size);

// Asks the kernel to make the first `bytes` of the next fresh block of
// `size` bytes on this thread in the background, on `threads` threads
// (hostkernPrepare); (0, 0, 0) ends a request not used.
void prepareKernelBlock(uint32_t size, uint32_t bytes, int32_t threads);

// While it lives, the blocks of a byte-encoded (type-2) save of `rows` (none
// for null) at
// `bitsPerPixel`, a bitmap the save takes unconverted (at that depth, with
// its final indices), come from memory already touched or made ahead:
//
// - The save copies every row, top row first, into a block of the image's
//   size (rows rowStride apart) before it encodes them, and writes into that
//   block nothing else. Where the rows lie there already (top-down, the
//   pitch the file's row stride) and may be written, the kernel lends them
//   as that block: each row is copied over itself, and the save takes no
//   fresh memory for it (for an 8192² photo, 50,000 pages the system would
//   clear and map). The rows are the same bytes after the save, but no
//   other thread may read them meanwhile.
// - It encodes into an output area of twice the image, written from its
//   start; a photograph's stream is about as long as the image. With
//   `threads` above 0 (the kernel's own, which the caller counts as its),
//   the kernel makes the pages of that first part of a 24- or 32-bit image
//   in the background, ahead of the encoder; an image that encodes short
//   stops them when the area is freed. Indexed images (charts, drawings)
//   mostly encode short: pages made for them would be made for nothing.
class ByteEncodedSaveBlocks {
 public:
  ByteEncodedSaveBlocks(Bitmap* rows, int32_t bitsPerPixel, int32_t threads);
  ByteEncodedSaveBlocks(const ByteEncodedSaveBlocks&) = delete;
  ByteEncodedSaveBlocks& operator=(const ByteEncodedSaveBlocks&) = delete;
  // Ends what the save did not take (one that failed early).
  ~ByteEncodedSaveBlocks();

 private:
  bool lent_ = false;
  bool prepared_ = false;
};

}  // namespace refhost

#endif  // RASFLT_REFHOST_MEMORY_H
