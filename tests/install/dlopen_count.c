/* SPDX-License-Identifier: MIT */
/* A host that loads the module at run time (dlopen), as rastool does, with
 * the example kernel of its own (examples/countkern.c). Probes and loads
 * FILE and prints the status and how often the module called the host's
 * hostAlloc: built with the services exported from the executable, the
 * module calls them; built without, it silently calls the stand-in's.
 *   dlopen_count MODULE FILE */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "countkern.h"

static int32_t FLT_CALL countRow(FltFormatInfo* info, FltBitmap* bitmap, unsigned char* row,
                                 int32_t flags, int32_t index, int32_t count, FltHostValue data) {
  (void)info;
  (void)bitmap;
  (void)row;
  (void)flags;
  (void)index;
  (void)count;
  (void)data;
  return 1;
}

int main(int argc, char** argv) {
  FltFormatInfo info;
  FltProbeRequest probe;
  FltLoadRequest load;
  FltBitmap bitmap;
  CountkernBitmap own;
  CountkernCalls calls;
  FltInfoFn fltInfoAt;
  FltLoadFn fltLoadAt;
  int32_t status, file;
  void* module = argc == 3 ? dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) : NULL;
  if (module == NULL) {
    fprintf(stderr, "dlopen_count: %s\n",
            argc == 3 ? dlerror() : "usage: dlopen_count MODULE FILE");
    return 2;
  }
  *(void**)&fltInfoAt = dlsym(module, "fltInfo");
  *(void**)&fltLoadAt = dlsym(module, "fltLoad");
  memset(&info, 0, sizeof info);
  memset(&probe, 0, sizeof probe);
  memset(&load, 0, sizeof load);
  memset(&bitmap, 0, sizeof bitmap);
  memset(&own, 0, sizeof own);
  file = hostOpen(argv[2], HOST_O_BINARY, HOST_S_IREAD);
  probe.fileHandle = file;
  probe.formatInfo = &info;
  status = fltInfoAt(&probe);
  hostClose(file);
  if (status == FLT_SUCCESS) {
    countkernAttach(&bitmap, &own);
    bitmap.height = info.height;
    bitmap.bitsPerPixel = info.bitsPerPixel;
    load.fileName = argv[2];
    load.bitmap = &bitmap;
    load.rowCallback = countRow;
    load.readBufferSize = 32768;
    load.formatInfo = &info;
    status = fltLoadAt(&load);
  }
  countkernCalls(&calls);
  printf("status %d hostAlloc %ld\n", (int)status, calls.alloc);
  return 0;
}
