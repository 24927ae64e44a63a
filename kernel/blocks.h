// SPDX-License-Identifier: MIT
/* Where the stand-in kernel's big blocks come from. Not host kernel
 * services: the module never calls these; a host that uses the stand-in
 * kernel may, to spare a conversion fresh memory, whose pages the system
 * clears and maps one at a time as they are first written (for a
 * whole-image block of 192 MiB, 50,000 faults). On Windows they do
 * nothing. */
#ifndef RASFLT_KERNEL_BLOCKS_H
#define RASFLT_KERNEL_BLOCKS_H

#include <stdint.h>

#include "rasflt/hostkern.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The smallest block that is kept or lent: below it the C library's heap
 * keeps and reuses what is freed by itself. 1 MiB, above the module's
 * output buffer of 32 KiB and its read buffers. */
#define HOSTKERN_KEEP_MIN (1u << 20)

/* With keep != 0, hostFree keeps a block of at least HOSTKERN_KEEP_MIN
 * bytes for the thread that gave it back (up to four), and a later
 * hostAlloc on that thread takes the smallest kept block that holds the
 * size asked and is at most twice it. When none does, every block the
 * thread keeps is freed before fresh memory is taken, so that a thread
 * never holds more than the blocks of the conversion it runs and those of
 * the one before. For a host that converts one image after another on the
 * same threads (a batch). With keep == 0 nothing more is kept and the
 * calling thread's kept blocks are freed; each other thread's go when it
 * next asks for a block that none of them fits, or when it ends. For the
 * whole process. */
HOSTKERN_EXPORT void hostkernKeepBlocks(int32_t keep);

/* Lends `block`, `size` bytes of the caller's memory (of at least
 * HOSTKERN_KEEP_MIN bytes; a smaller lend is ignored): the next hostAlloc
 * of exactly `size` bytes on the calling thread returns it, and hostFree
 * of it then gives it back to the caller, freeing nothing. Lent once; a new
 * lend, or hostkernLend(NULL, 0), ends one not yet taken. The memory must
 * stay valid until the block is given back, and the caller must accept
 * whatever is written into it. */
HOSTKERN_EXPORT void hostkernLend(void* block, uint32_t size);

/* Asks for the pages of the next fresh block of exactly `size` bytes (at
 * least HOSTKERN_KEEP_MIN; one lent or kept is not fresh) on the calling
 * thread to be made on `threads` threads of the kernel's own (8 at most),
 * in the background while the module writes the block from its start: its
 * first `bytes` bytes, in order, the threads keeping ahead of the writer.
 * The threads stop there, or when the block is freed (hostFree waits for
 * them). For a block the host knows will be written from its start, such
 * as the loader's whole-image block of a byte-encoded file (all of it) or
 * the type-2 save's output area (the stream, about the image for a
 * photograph), whose pages a single thread would otherwise fault in one at
 * a time. Once; a new call, or hostkernPrepare(0, 0, 0), ends one not yet
 * used. */
HOSTKERN_EXPORT void hostkernPrepare(uint32_t size, uint32_t bytes, int32_t threads);

#ifdef __cplusplus
}
#endif

#endif /* RASFLT_KERNEL_BLOCKS_H */
