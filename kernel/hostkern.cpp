// SPDX-License-Identifier: MIT
// The stand-in host kernel: the nine services over the C run-time's files and
// the heap, and row and palette access to bitmaps laid out as
// rasflt/hostkern.h describes. Hosts that have a kernel of their own put it
// in place of this library under the same name.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#define HOSTKERN_BUILDING 1
#include "rasflt/hostkern.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#if !defined(_WIN32)
// The open flags are the Windows run-time's; map them to their POSIX meaning.
int posixFlags(int32_t flags) {
  int out = (flags & HOST_O_RDWR) ? O_RDWR : O_RDONLY;
  if (flags & HOST_O_CREAT) out |= O_CREAT;
  if (flags & HOST_O_TRUNC) out |= O_TRUNC;
  return out | O_CLOEXEC;
}
#endif

// The first read or seek that failed on this thread since the record was
// last taken: the system's error number, or 0. A load runs on its caller's
// thread, so each thread's loads have a record of their own.
thread_local int failedTransfer = 0;

void noteFailure(int error) {
  if (failedTransfer == 0) failedTransfer = error != 0 ? error : EIO;
}

}  // namespace

extern "C" {

int32_t FLT_CALL hostkernTakeFailure(void) {
  const int32_t error = failedTransfer;
  failedTransfer = 0;
  return error;
}

int32_t FLT_CALL hostOpen(const char* path, int32_t flags, int32_t mode) {
  if (path == nullptr) return -1;
#if defined(_WIN32)
  return _open(path, flags, mode);
#else
  (void)mode;  // a new file gets 0666 less the umask, as the run-time gives it
  const int fd = open(path, posixFlags(flags), 0666);
  return fd;
#endif
}

int32_t FLT_CALL hostClose(int32_t handle) {
#if defined(_WIN32)
  return _close(handle);
#else
  return close(handle);
#endif
}

int32_t FLT_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
  if (count > INT32_MAX) count = INT32_MAX;
  uint32_t done = 0;
  // Loop so that pipes and slow devices give full reads like regular files.
  while (done < count) {
#if defined(_WIN32)
    const int got = _read(handle, static_cast<char*>(buffer) + done, count - done);
#else
    const ssize_t got = read(handle, static_cast<char*>(buffer) + done, count - done);
#endif
    if (got < 0) {
      noteFailure(errno);
      return done > 0 ? static_cast<int32_t>(done) : -1;
    }
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
  }
  return static_cast<int32_t>(done);
}

int32_t FLT_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
#if defined(_WIN32)
  const long pos = _lseek(handle, offset, origin);
  if (pos < 0) noteFailure(errno);
  return pos;
#else
  const int whence = origin == HOST_SEEK_END   ? SEEK_END
                     : origin == HOST_SEEK_CUR ? SEEK_CUR
                                               : SEEK_SET;
  const off_t pos = lseek(handle, offset, whence);
  if (pos < 0 || pos > INT32_MAX) {
    noteFailure(pos < 0 ? errno : EOVERFLOW);
    return -1;
  }
  return static_cast<int32_t>(pos);
#endif
}

// A write goes to the file in pieces of at most kWritePiece bytes. The
// type-2 save hands over its whole encoded image in one call. Given to Linux
// at once, 192 MiB went into the page cache as folios of 2 MiB, whose fresh
// pages took 0.55 s of system time to set up on the virtual machine we
// measure on; in pieces of 1 MiB (folios of 1 MiB) the same bytes took 0.10 s
// (strace -c of `rastool encode --rle`, bench/compare's 8192² photo).
constexpr uint32_t kWritePiece = uint32_t{1} << 20;

int32_t FLT_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count) {
  if (count > INT32_MAX) return -1;
  uint32_t done = 0;
  while (done < count) {
    const uint32_t piece = count - done < kWritePiece ? count - done : kWritePiece;
#if defined(_WIN32)
    const int put = _write(handle, static_cast<const char*>(buffer) + done, piece);
#else
    const ssize_t put = write(handle, static_cast<const char*>(buffer) + done, piece);
#endif
    if (put <= 0) break;
    done += static_cast<uint32_t>(put);
  }
  return static_cast<int32_t>(done);
}

// Blocks come from the C library's heap, big ones too (a fresh mapping that
// faults in a page at a time as it is first written, unmapped on free). On
// a busy machine that measures steadiest among the ways tried for the
// module's whole-image blocks (bench/host_blocks: MAP_POPULATE, on one
// thread or four, huge pages, both, and keeping freed blocks for reuse):
// the time goes to the kernel clearing fresh pages, which none of them
// avoids. Populating makes every page of the type-2 save's output area of
// twice the image, most of which stays unwritten: on four threads it won a
// tenth on a photo's decode and encode, but lost on an image of one colour
// and on a batch, with 195 MiB more resident; huge pages win on a decode
// when the kernel has them ready but cost several times as much when it has
// not, and lose on an encode; reuse has nothing to reuse within one call.
void* FLT_CALL hostAlloc(uint32_t size) { return malloc(size == 0 ? 1 : size); }

int32_t FLT_CALL hostFree(void* block) {
  free(block);
  return 1;
}

int32_t FLT_CALL hostCopyRow(FltBitmap* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
  HostBitmapView view;
  if (bitmap == nullptr || buffer == nullptr || count < 0 || !hostBitmapView(bitmap, &view))
    return 0;
  if (rowIndex < 0 || rowIndex >= view.rows) return 0;
  const int32_t n = count < view.pitch ? count : view.pitch;
  memcpy(buffer, view.pixels + static_cast<size_t>(rowIndex) * static_cast<size_t>(view.pitch),
         static_cast<size_t>(n));
  return n;
}

int32_t FLT_CALL hostSetPalette(FltBitmap* bitmap, const FltPaletteEntry* entries, int32_t count) {
  HostBitmapView view;
  if (bitmap == nullptr || entries == nullptr || count <= 0 || !hostBitmapView(bitmap, &view) ||
      view.palette == nullptr)
    return 0;
  const int32_t n = count < HOST_PALETTE_SIZE ? count : HOST_PALETTE_SIZE;
  memcpy(view.palette, entries, static_cast<size_t>(n) * sizeof *entries);
  return 1;
}

}  // extern "C"
