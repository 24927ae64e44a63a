/* SPDX-License-Identifier: MIT */
/* countkern: the nine host kernel services of a host of its own, over the C
 * library's stdio and malloc, counting every call.
 *
 * How the module comes to call these and not the stand-in kernel's:
 *   Linux    compiled into the program, which exports them from the
 *            executable (CMake's ENABLE_EXPORTS, or -rdynamic, or
 *            -Wl,--export-dynamic-symbol=host*): the module's references
 *            bind to the program's definitions, which come first.
 *            (Built instead as a libhostkern.so.0 of its own that is loaded
 *            in place of the stand-in, it works the same.)
 *   Windows  built as hostkern.dll with lib/hostkern.def of the install,
 *            which exports the services by the numbers the module imports
 *            (link with -Wl,--kill-at), and shipped beside the program in
 *            place of the stand-in. */
#define COUNTKERN_BUILDING
#include "countkern.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Handles start at 100, so that a handle that reached another kernel by
 * mistake fails there at once. */
#define FIRST_HANDLE 100
#define MAX_FILES 16

static FILE* files[MAX_FILES];
static CountkernCalls counts;

void countkernCalls(CountkernCalls* calls) { *calls = counts; }

void countkernAttach(FltBitmap* bitmap, CountkernBitmap* own) {
  memset(bitmap->host0, 0, sizeof bitmap->host0);
  memcpy(bitmap->host0, &own, sizeof own);
}

static CountkernBitmap* ownBitmap(const FltBitmap* bitmap) {
  CountkernBitmap* own;
  memcpy(&own, bitmap->host0, sizeof own);
  return own;
}

static FILE* fileOf(int32_t handle) {
  return handle >= FIRST_HANDLE && handle < FIRST_HANDLE + MAX_FILES ? files[handle - FIRST_HANDLE]
                                                                     : NULL;
}

int32_t FLT_CALL hostOpen(const char* path, int32_t flags, int32_t mode) {
  const char* how = "rb";
  int32_t i;
  (void)mode;
  ++counts.open;
  if (flags & HOST_O_TRUNC)
    how = "w+b";
  else if (flags & HOST_O_RDWR)
    how = "r+b";
  for (i = 0; i < MAX_FILES; ++i) {
    if (files[i] == NULL) {
      files[i] = fopen(path, how);
      return files[i] != NULL ? FIRST_HANDLE + i : -1;
    }
  }
  return -1;
}

int32_t FLT_CALL hostClose(int32_t handle) {
  FILE* file = fileOf(handle);
  ++counts.close;
  if (file == NULL) return -1;
  files[handle - FIRST_HANDLE] = NULL;
  return fclose(file) == 0 ? 0 : -1;
}

int32_t FLT_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
  FILE* file = fileOf(handle);
  ++counts.read;
  return file != NULL ? (int32_t)fread(buffer, 1, count, file) : -1;
}

int32_t FLT_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
  FILE* file = fileOf(handle);
  const int whence = origin == HOST_SEEK_CUR   ? SEEK_CUR
                     : origin == HOST_SEEK_END ? SEEK_END
                                               : SEEK_SET;
  ++counts.seek;
  if (file == NULL || fseek(file, offset, whence) != 0) return -1;
  return (int32_t)ftell(file);
}

int32_t FLT_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count) {
  FILE* file = fileOf(handle);
  ++counts.write;
  return file != NULL ? (int32_t)fwrite(buffer, 1, count, file) : -1;
}

void* FLT_CALL hostAlloc(uint32_t size) {
  ++counts.alloc;
  return malloc(size > 0 ? size : 1);
}

int32_t FLT_CALL hostFree(void* block) {
  ++counts.free;
  free(block);
  return 1;
}

int32_t FLT_CALL hostCopyRow(FltBitmap* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
  const CountkernBitmap* own = ownBitmap(bitmap);
  ++counts.copyRow;
  if (own == NULL || rowIndex < 0 || rowIndex >= own->rows || count < 0) return 0;
  if (count > own->pitch) count = own->pitch;
  memcpy(buffer, own->pixels + (size_t)rowIndex * (size_t)own->pitch, (size_t)count);
  return count;
}

int32_t FLT_CALL hostSetPalette(FltBitmap* bitmap, const FltPaletteEntry* entries, int32_t count) {
  CountkernBitmap* own = ownBitmap(bitmap);
  ++counts.setPalette;
  if (own == NULL || count < 0) return 0;
  if (count > 256) count = 256;
  memcpy(own->palette, entries, (size_t)count * sizeof *entries);
  return 1;
}
