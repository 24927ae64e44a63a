/* SPDX-License-Identifier: MIT */
/*
 * rasflt host kernel: the nine services a host provides to the module.
 *
 * The module reaches files and memory only through these functions, which
 * live in the host's kernel library: hostkern.dll on Windows (imported by
 * the numbers HOSTKERN_ORDINAL_* only, so the names inside the host's own
 * library are free), libhostkern.so.0 elsewhere (bound by name). The module
 * calls nothing else of the kernel, only from the thread that entered the
 * module, one call at a time. A host may provide its own services or use
 * the stand-in ones built here; a host can call the services too (the
 * handle that fltInfo reads comes from hostOpen).
 *
 * A host's own kernel
 * -------------------
 * Linux: librasflt.so.0 has NEEDED libhostkern.so.0 and RUNPATH $ORIGIN,
 * so the loader finds the stand-in libhostkern.so.0 beside the module
 * (after LD_LIBRARY_PATH, before the system folders) and loads it. That
 * decides where the library comes from, not which definition the module
 * calls: it binds each host* symbol to the first definition in the global
 * scope, the program's own exported symbols first, then the libraries in
 * load order. So either
 *   - the program defines the nine services and exports them from the
 *     executable (recommended: one program, no second library). The linker
 *     does so by itself for a program linked against librasflt.so, whose
 *     references it sees; a program that loads the module at run time
 *     (dlopen) must ask for it: -Wl,--export-dynamic-symbol=host* or
 *     -rdynamic, or CMake's ENABLE_EXPORTS, which is safest in both cases.
 *     The stand-in library is still loaded, to satisfy NEEDED, but never
 *     called; link the module alone (rasflt::rasflt, `pkg-config
 *     rasflt-module`). Or
 *   - the host ships its own libhostkern.so.0 (soname libhostkern.so.0)
 *     exporting them and makes it the one loaded: in place of the stand-in
 *     beside librasflt.so.0, or NEEDED by the program, so that it is loaded
 *     before the module asks for that soname.
 * Without either, the module silently calls the stand-in's services: a
 * dlopen host whose services are not exported, say.
 * Windows: the host builds its own hostkern.dll exporting the nine services
 * by the numbers HOSTKERN_ORDINAL_* (lib/hostkern.def in the win32 install
 * lists them; names are free) and ships it in place of the stand-in: the
 * loader takes a hostkern.dll the process has already loaded (the program
 * imports it, or loaded it first), else looks in the program's folder
 * first (rasflt.dll's own folder too where it is loaded with
 * LOAD_WITH_ALTERED_SEARCH_PATH).
 *
 * Every service is FLT_CALL (__stdcall on Win32, so the Win32 export names
 * are decorated as hostOpen@12 before the build strips the decoration). All
 * values are 32 bits wide, pointers aside.
 *
 * The last three parts of this header are the stand-in kernel's own: its
 * record of failed reads and seeks (hostkernTakeFailure), where its big
 * blocks come from (hostkernKeepBlocks, hostkernLend, hostkernPrepare), and
 * where it keeps a bitmap's pixels, pitch and palette in the host bytes of
 * FltBitmap, so that its hostCopyRow and hostSetPalette work on the bitmap.
 * A host with a kernel of its own ignores them.
 *
 * Compiles as C89 and later and as C++11 and later.
 */
#ifndef RASFLT_HOSTKERN_H
#define RASFLT_HOSTKERN_H

#include <stdint.h>
#include <string.h>

#include "rasflt/rasflt.h"

/* Export numbers of the services in hostkern.dll. */
#define HOSTKERN_ORDINAL_COPY_ROW 129
#define HOSTKERN_ORDINAL_CLOSE 188
#define HOSTKERN_ORDINAL_OPEN 189
#define HOSTKERN_ORDINAL_READ 190
#define HOSTKERN_ORDINAL_SEEK 191
#define HOSTKERN_ORDINAL_WRITE 192
#define HOSTKERN_ORDINAL_ALLOC 282
#define HOSTKERN_ORDINAL_FREE 283
#define HOSTKERN_ORDINAL_SET_PALETTE 312
/* The stand-in kernel's failure record: not a service (see below). */
#define HOSTKERN_ORDINAL_TAKE_FAILURE 400
/* The stand-in kernel's big blocks: not services either (see below). */
#define HOSTKERN_ORDINAL_KEEP_BLOCKS 401
#define HOSTKERN_ORDINAL_LEND 402
#define HOSTKERN_ORDINAL_PREPARE 403

/* Open flags and permission modes of hostOpen, with the values (and the
 * meaning) of the Windows C run-time's open call whatever the platform. */
#define HOST_O_RDONLY 0x0000 /* read only */
#define HOST_O_RDWR 0x0002   /* read and write */
#define HOST_O_CREAT 0x0100  /* create the file if missing */
#define HOST_O_TRUNC 0x0200  /* truncate to length 0 */
#define HOST_O_BINARY 0x8000 /* no text translation */
#define HOST_S_IWRITE 0x0080 /* a new file may be written */
#define HOST_S_IREAD 0x0100  /* a new file may be read */

/* Origins of hostSeek. */
#define HOST_SEEK_SET 0
#define HOST_SEEK_CUR 1
#define HOST_SEEK_END 2

#if defined(HOSTKERN_BUILDING) && !defined(_WIN32)
#define HOSTKERN_EXPORT __attribute__((visibility("default")))
#else
#define HOSTKERN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens `path` (zero-terminated). fltLoad opens with HOST_O_BINARY and
 * HOST_S_IREAD; fltSave with HOST_O_BINARY | HOST_O_TRUNC | HOST_O_CREAT |
 * HOST_O_RDWR and HOST_S_IWRITE. Returns a handle: negative is failure, 0
 * and above are valid. */
HOSTKERN_EXPORT int32_t FLT_CALL hostOpen(const char* path, int32_t flags, int32_t mode);

/* Closes a handle of hostOpen. The module ignores the result. */
HOSTKERN_EXPORT int32_t FLT_CALL hostClose(int32_t handle);

/* Reads up to `count` bytes into `buffer`; returns the number read
 * (negative on failure). The module counts only a full read as success. */
HOSTKERN_EXPORT int32_t FLT_CALL hostRead(int32_t handle, void* buffer, uint32_t count);

/* Moves the position by `offset` from `origin` (HOST_SEEK_*); returns the
 * new position from the start of the file, negative on failure. Offset 0
 * from HOST_SEEK_CUR tells the position, from HOST_SEEK_END the size. */
HOSTKERN_EXPORT int32_t FLT_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin);

/* Writes `count` bytes of `buffer`; returns the number written. The module
 * counts anything but `count` as failure. */
HOSTKERN_EXPORT int32_t FLT_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count);

/* A block of `size` bytes, contents undefined, or null on failure. */
HOSTKERN_EXPORT void* FLT_CALL hostAlloc(uint32_t size);

/* Frees a block of hostAlloc. The module ignores the result. */
HOSTKERN_EXPORT int32_t FLT_CALL hostFree(void* block);

/* Copies `count` bytes of row `rowIndex` of `bitmap` (row 0 the first in
 * memory) into `buffer`; returns the count copied. fltSave asks for one
 * row stride of a byte-encoded save's source and fails on anything less. */
HOSTKERN_EXPORT int32_t FLT_CALL hostCopyRow(FltBitmap* bitmap, void* buffer, int32_t rowIndex,
                                             int32_t count);

/* Gives `bitmap` the `count` colours at `entries` (4 bytes each: blue,
 * green, red, 0). fltLoad calls it once, with count above 0, after it has
 * set bitmap->colorCount to count. The module ignores the result. */
HOSTKERN_EXPORT int32_t FLT_CALL hostSetPalette(FltBitmap* bitmap, const FltPaletteEntry* entries,
                                                int32_t count);

/* ---- The stand-in kernel's failure record --------------------------------
 * The module does not examine the reads that refill its read buffer during
 * a load, nor the seeks that only position: a read that fails there leaves
 * zeros in the rows, and fltLoad still returns FLT_SUCCESS. The stand-in
 * kernel notes such failures, and a host that would rather refuse those
 * rows asks it after the load (or before the row callback hands a row on).
 *
 * Returns the system's error number (errno) of the first hostRead or
 * hostSeek that failed on the calling thread since the previous call (EIO
 * where the system gave none), or 0 when none did, and clears the record.
 * Each thread has a record of its own, and a load runs on its caller's
 * thread, so a host calls it once before fltLoad (to clear what earlier
 * calls left) and once after. A read that only came up short (the end of
 * the file) is no failure. It never fails itself.
 *
 * Not a service: the module never calls it, and a kernel of the host's own
 * need not have it. Exported by name (hostkern.dll: also under
 * HOSTKERN_ORDINAL_TAKE_FAILURE, and in its import libraries; it is not in
 * the hostkern.def a host builds its own kernel from). A host that may run
 * over another kernel looks it up at run time, GetProcAddress(kernel,
 * "hostkernTakeFailure") or dlsym, as a HostkernTakeFailureFn, and takes
 * its absence as "no record". */
HOSTKERN_EXPORT int32_t FLT_CALL hostkernTakeFailure(void);
typedef int32_t(FLT_CALL* HostkernTakeFailureFn)(void);

/* ---- The stand-in kernel's big blocks ------------------------------------
 * Fresh memory, whose pages the system clears and maps one at a time as
 * they are first written, is most of the time of a byte-encoded load or
 * save of a large image (for a whole-image block of 192 MiB, 50,000
 * faults). A host that uses the stand-in kernel can spare a conversion
 * some of it with these three. Not services: the module never calls them,
 * and a kernel of the host's own need not have them (exported by name, and
 * from hostkern.dll also under HOSTKERN_ORDINAL_KEEP_BLOCKS, _LEND and
 * _PREPARE; look them up where the kernel may be another's). On Windows
 * they do nothing: blocks come from the C run-time's heap. */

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
HOSTKERN_EXPORT void FLT_CALL hostkernKeepBlocks(int32_t keep);

/* Lends `block`, `size` bytes of the caller's memory (of at least
 * HOSTKERN_KEEP_MIN bytes; a smaller lend is ignored): the next hostAlloc
 * of exactly `size` bytes on the calling thread returns it, and hostFree
 * of it then gives it back to the caller, freeing nothing. Lent once; a new
 * lend, or hostkernLend(NULL, 0), ends one not yet taken. The memory must
 * stay valid until the block is given back, and the caller must accept
 * whatever is written into it. */
HOSTKERN_EXPORT void FLT_CALL hostkernLend(void* block, uint32_t size);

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
HOSTKERN_EXPORT void FLT_CALL hostkernPrepare(uint32_t size, uint32_t bytes, int32_t threads);

#ifdef __cplusplus
}
#endif

/* ---- The stand-in kernel's bitmaps --------------------------------------
 * The stand-in kernel keeps a bitmap's pixels and palette in the host bytes
 * of FltBitmap:
 *
 *   offset  bytes        what
 *   0       pointer      pixels: `rows` rows of `pitch` bytes, row 0 first
 *   20      4            pitch: bytes per row in memory
 *   24      pointer      palette: HOST_PALETTE_SIZE entries the host owns
 *   32      4            tag: HOST_BITMAP_TAG when the fields above are set
 *   40      4            rows: number of rows at `pixels`
 *
 * Pointers are copied in and out with memcpy, so the layout holds on 32-bit
 * and 64-bit targets alike (8 bytes are set aside for each). Its
 * hostCopyRow copies min(count, pitch) bytes of a row below `rows` and
 * returns that count (0 for an unattached bitmap or another row); its
 * hostSetPalette copies up to HOST_PALETTE_SIZE entries into the palette
 * and returns 1 (0, copying nothing, for an unattached bitmap or a null
 * palette). A bitmap that is only loaded into needs a palette and no
 * pixels: hostBitmapAttach(&bitmap, NULL, 0, 0, palette). */
#define HOST_BITMAP_TAG 0x504D4252 /* "RBMP" */
#define HOST_PALETTE_SIZE 256

#define HOSTKERN_INLINE FLT_INLINE

typedef struct HostBitmapView {
  unsigned char* pixels;
  int32_t pitch;
  int32_t rows;
  FltPaletteEntry* palette;
} HostBitmapView;

/* Sets the layout's fields in `bitmap`'s host bytes (the others are zeroed);
 * `palette` may be null where nothing will set one. */
HOSTKERN_INLINE void hostBitmapAttach(FltBitmap* bitmap, unsigned char* pixels, int32_t pitch,
                                      int32_t rows, FltPaletteEntry* palette) {
  const int32_t tag = HOST_BITMAP_TAG;
  memset(bitmap->host0, 0, sizeof bitmap->host0);
  memset(bitmap->host20, 0, sizeof bitmap->host20);
  memcpy(bitmap->host0, &pixels, sizeof pixels);
  memcpy(bitmap->host20, &pitch, 4);
  memcpy(bitmap->host20 + 4, &palette, sizeof palette);
  memcpy(bitmap->host20 + 12, &tag, 4);
  memcpy(bitmap->host40, &rows, 4);
}

/* Fills *view from the bitmap; returns 0 when the bitmap was never attached. */
HOSTKERN_INLINE int hostBitmapView(const FltBitmap* bitmap, HostBitmapView* view) {
  int32_t tag;
  memcpy(&tag, bitmap->host20 + 12, 4);
  if (tag != HOST_BITMAP_TAG) return 0;
  memcpy(&view->pixels, bitmap->host0, sizeof view->pixels);
  memcpy(&view->pitch, bitmap->host20, 4);
  memcpy(&view->palette, bitmap->host20 + 4, sizeof view->palette);
  memcpy(&view->rows, bitmap->host40, 4);
  return 1;
}

#endif /* RASFLT_HOSTKERN_H */
