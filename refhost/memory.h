// SPDX-License-Identifier: MIT
// What the reference host asks of the stand-in kernel's big blocks
// (rasflt/hostkern.h), and of the C library's heap, to spare its conversions
// fresh memory. Both do nothing on Windows, where the kernel neither keeps
// nor lends.
#ifndef RASFLT_REFHOST_MEMORY_H
#define RASFLT_REFHOST_MEMORY_H

#include <stdint.h>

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

}  // namespace refhost

#endif  // RASFLT_REFHOST_MEMORY_H
