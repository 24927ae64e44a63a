// SPDX-License-Identifier: MIT
// The stand-in host kernel: the nine services over the C run-time's files and
// the heap, and row and palette access to bitmaps laid out as
// rasflt/hostkern.h describes. Hosts that have a kernel of their own put it
// in place of this library under the same name.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#define HOSTKERN_BUILDING 1
#include "rasflt/hostkern.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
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

#if !defined(_WIN32)
constexpr size_t kBlockHeader = 16;  // keeps malloc's alignment of 16
constexpr uint32_t kKeptMax = 4;     // big blocks kept by a thread at most

// The pages of a fresh block made in the background while the module
// writes it from the start (hostkernPrepare): the threads take steps of
// kPopulateStep bytes in order, so that together they keep ahead of the
// writer, and stop at the block's end, at the bytes asked for, or when the
// block is freed.
constexpr int32_t kMostPopulators = 8;
constexpr size_t kPopulateStep = size_t{2} << 20;

struct Populating {
  const void* block = nullptr;  // the block as handed out; null when idle
  unsigned char* first = nullptr;
  size_t bytes = 0;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  pthread_t ids[kMostPopulators] = {};
  int32_t started = 0;
};

// A thread's kept blocks and the block lent to it; what is kept is freed
// when the thread ends.
struct ThreadBlocks {
  unsigned char* kept[kKeptMax] = {};  // each as malloc gave it, header first
  void* lent = nullptr;
  uint32_t lentSize = 0;
  bool lentOut = false;       // the lent block is with the module
  uint32_t preparedSize = 0;  // hostkernPrepare's block, its bytes, its threads
  uint32_t preparedBytes = 0;
  int32_t preparedThreads = 0;
  Populating populating;
  void freeKept();
  ~ThreadBlocks();
};
thread_local ThreadBlocks threadBlocks;
std::atomic<bool> keeping{false};

// A big block (HOSTKERN_KEEP_MIN and more) is a mapping of its own, so that
// freeing it gives every page back at once, wherever it lay: from the
// heap, the pages of a block freed amid others would stay with the process.
size_t mappedBytes(uint32_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (kBlockHeader + size + page - 1) / page * page;
}

unsigned char* newBlock(uint32_t size) {
  if (size < HOSTKERN_KEEP_MIN) return static_cast<unsigned char*>(malloc(kBlockHeader + size));
  void* block =
      mmap(nullptr, mappedBytes(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : static_cast<unsigned char*>(block);
}

uint32_t sizeOf(const unsigned char* withHeader) {
  uint32_t size = 0;
  memcpy(&size, withHeader, sizeof size);
  return size;
}

void releaseBlock(unsigned char* withHeader) {
  if (withHeader == nullptr) return;
  const uint32_t size = sizeOf(withHeader);
  if (size < HOSTKERN_KEEP_MIN)
    free(withHeader);
  else
    (void)munmap(withHeader, mappedBytes(size));  // fails only for a range not mapped
}

void stopPopulating(Populating* p, const void* served);

ThreadBlocks::~ThreadBlocks() {
  stopPopulating(&populating, nullptr);
  freeKept();
}

void ThreadBlocks::freeKept() {
  for (unsigned char*& block : kept) {
    releaseBlock(block);
    block = nullptr;
  }
}

// The smallest kept block that holds `size` bytes and is at most twice
// that (so that a small request pins no large block), taken out of the
// list; null when none is.
unsigned char* takeKept(uint32_t size) {
  unsigned char** best = nullptr;
  for (unsigned char*& block : threadBlocks.kept) {
    if (block == nullptr) continue;
    const uint32_t held = sizeOf(block);
    if (held < size || held / 2 > size) continue;
    if (best == nullptr || held < sizeOf(*best)) best = &block;
  }
  if (best == nullptr) return nullptr;
  unsigned char* block = *best;
  *best = nullptr;
  return block;
}

// Keeps a big block given back; false when it is not kept (keeping is off,
// or the block is small), and the caller frees it.
bool keep(unsigned char* withHeader) {
  if (!keeping.load(std::memory_order_relaxed) || sizeOf(withHeader) < HOSTKERN_KEEP_MIN)
    return false;
  unsigned char** slot = nullptr;
  for (unsigned char*& block : threadBlocks.kept)
    if (block == nullptr) slot = &block;
  if (slot == nullptr) {  // every slot full: the smallest makes room
    slot = &threadBlocks.kept[0];
    for (unsigned char*& block : threadBlocks.kept)
      if (sizeOf(block) < sizeOf(*slot)) slot = &block;
    releaseBlock(*slot);
  }
  *slot = withHeader;
  return true;
}

void* populate(void* arg) {
  Populating* p = static_cast<Populating*>(arg);
  for (;;) {
    const size_t at = p->next.fetch_add(1, std::memory_order_relaxed) * kPopulateStep;
    if (at >= p->bytes || p->stop.load(std::memory_order_relaxed)) break;
    const size_t n = p->bytes - at < kPopulateStep ? p->bytes - at : kPopulateStep;
#if defined(MADV_POPULATE_WRITE)
    // Makes the pages the module has not written yet, and leaves those it
    // has as they are. A system without it makes none ahead.
    if (madvise(p->first + at, n, MADV_POPULATE_WRITE) != 0) break;
#else
    (void)n;
    break;
#endif
  }
  return nullptr;
}

// Starts making the pages of block[0 .. bytes) (whole pages) on `threads`
// threads, `served` being the block as handed out; none when the
// thread's populators are busy with another block or none can be started.
void startPopulating(Populating* p, const void* served, unsigned char* block, size_t bytes,
                     int32_t threads) {
  if (p->block != nullptr) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) / page * page;
  if (end <= first) return;
  p->first = reinterpret_cast<unsigned char*>(first);
  p->bytes = static_cast<size_t>(end - first);
  p->next.store(0);
  p->stop.store(false);
  p->started = 0;
  const int32_t n = threads > kMostPopulators ? kMostPopulators : threads;
  for (int32_t i = 0; i < n; ++i)
    if (pthread_create(&p->ids[p->started], nullptr, populate, p) == 0) ++p->started;
  p->block = p->started > 0 ? served : nullptr;
}

// Stops the populators of `served` (any block for null) and waits for them.
void stopPopulating(Populating* p, const void* served) {
  if (p->block == nullptr || (served != nullptr && served != p->block)) return;
  p->stop.store(true);
  for (int32_t i = 0; i < p->started; ++i) (void)pthread_join(p->ids[i], nullptr);
  p->block = nullptr;
  p->started = 0;
}
#endif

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
// faults in a page at a time as it is first written, unmapped on free).
// Populating every big block (bench/host_blocks: MAP_POPULATE, on one
// thread or four) makes every page of the type-2 save's output area of
// twice the image, most of which stays unwritten: it lost on an image of
// one colour and on a batch, with 195 MiB more resident. Huge pages
// (madvise) took 0.64 of a photo's decode and 0.55 of its encode while the
// system had them free, but 1.24 (up to 1.9) of the encode once the page
// cache filled memory and they had to be made by compaction: not taken.
//
// What the host knows decides instead. A block it lends (hostkernLend) is
// memory it has touched already; with keeping on (hostkernKeepBlocks), a
// big block an earlier conversion on the same thread gave back is taken
// again; a block it says will be written whole (hostkernPrepare) has its
// pages made at once on several threads. Each block carries its size in
// front of it, so that hostFree knows a big one.
void FLT_CALL hostkernKeepBlocks(int32_t keepBlocks) {
#if !defined(_WIN32)
  keeping.store(keepBlocks != 0, std::memory_order_relaxed);
  if (keepBlocks == 0) threadBlocks.freeKept();
#else
  (void)keepBlocks;
#endif
}

void FLT_CALL hostkernLend(void* block, uint32_t size) {
#if !defined(_WIN32)
  threadBlocks.lent = size >= HOSTKERN_KEEP_MIN ? block : nullptr;
  threadBlocks.lentSize = threadBlocks.lent != nullptr ? size : 0;
  threadBlocks.lentOut = false;
#else
  (void)block;
  (void)size;
#endif
}

void FLT_CALL hostkernPrepare(uint32_t size, uint32_t bytes, int32_t threads) {
#if !defined(_WIN32)
  const bool asked = size >= HOSTKERN_KEEP_MIN && bytes > 0 && threads > 0;
  threadBlocks.preparedSize = asked ? size : 0;
  threadBlocks.preparedBytes = asked ? (bytes < size ? bytes : size) : 0;
  threadBlocks.preparedThreads = asked ? threads : 0;
#else
  (void)size;
  (void)bytes;
  (void)threads;
#endif
}

void* FLT_CALL hostAlloc(uint32_t size) {
#if defined(_WIN32)
  return malloc(size == 0 ? 1 : size);
#else
  if (threadBlocks.lent != nullptr && !threadBlocks.lentOut && size == threadBlocks.lentSize) {
    threadBlocks.lentOut = true;
    return threadBlocks.lent;
  }
  unsigned char* block = nullptr;
  if (size >= HOSTKERN_KEEP_MIN) {
    block = takeKept(size);
    // Nothing kept fits: what is kept goes back before more is taken, so
    // that a thread holds no more than its conversions need.
    if (block == nullptr) threadBlocks.freeKept();
  }
  if (block == nullptr) {
    block = newBlock(size);
    if (block == nullptr) return nullptr;
    if (threadBlocks.preparedSize != 0 && size == threadBlocks.preparedSize) {
      threadBlocks.preparedSize = 0;  // once
      startPopulating(&threadBlocks.populating, block + kBlockHeader, block,
                      kBlockHeader + threadBlocks.preparedBytes, threadBlocks.preparedThreads);
    }
  }
  memcpy(block, &size, sizeof size);
  return block + kBlockHeader;
#endif
}

int32_t FLT_CALL hostFree(void* block) {
#if defined(_WIN32)
  free(block);
#else
  if (block == nullptr) return 1;
  if (block == threadBlocks.lent && threadBlocks.lentOut) {
    // Back to the lender, who still owns it: lent once.
    threadBlocks.lent = nullptr;
    threadBlocks.lentSize = 0;
    threadBlocks.lentOut = false;
    return 1;
  }
  stopPopulating(&threadBlocks.populating, block);
  unsigned char* withHeader = static_cast<unsigned char*>(block) - kBlockHeader;
  if (!keep(withHeader)) releaseBlock(withHeader);
#endif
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
