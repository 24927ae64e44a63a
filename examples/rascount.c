/* SPDX-License-Identifier: MIT */
/* rascount IN OUT: a host with kernel services of its own (countkern.c).
 * Probes and loads IN through the rasflt module, saves it byte-encoded at
 * its own depth as OUT, and prints how often each service was called: the
 * module's calls and its own hostOpen and hostClose of the probe. */
#include <rasflt/rasflt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "countkern.h"

static int32_t FLT_CALL keepRow(FltFormatInfo* info, FltBitmap* bitmap, unsigned char* row,
                                int32_t flags, int32_t index, int32_t count, FltHostValue data) {
  const CountkernBitmap* own = (const CountkernBitmap*)data;
  (void)bitmap;
  (void)flags;
  (void)count;
  memcpy(own->pixels + (size_t)index * (size_t)own->pitch, row,
         fltRowBytes(info->bitsPerPixel, info->width));
  return 1;
}

/* The save converts nothing: the source is saved as it is, so its rows can
 * be copied out by this kernel's hostCopyRow. convertArg1 is its palette. */
static int32_t FLT_CALL prepare(FltBitmap* source, FltBitmap** converted, int32_t bitsPerPixel,
                                uint32_t* flags, unsigned char** rowData, int32_t count,
                                FltHostValue arg1, FltHostValue arg2, FltPaletteBlock** palette) {
  (void)bitsPerPixel;
  (void)flags;
  (void)rowData; /* a byte-encoded save needs no row buffer */
  (void)count;
  (void)arg2;
  *converted = source;
  *palette = (FltPaletteBlock*)calloc(1, sizeof **palette);
  if (*palette == NULL) return FLT_ERR_NOMEM;
  memcpy((*palette)->entries, (const void*)arg1, sizeof(*palette)->entries);
  return 1;
}

static int32_t FLT_CALL release(FltBitmap* source, FltBitmap** converted, uint32_t* flags,
                                unsigned char** rowData, FltPaletteBlock** palette) {
  (void)source;
  (void)converted;
  (void)flags;
  (void)rowData;
  free(*palette);
  return 1;
}

int main(int argc, char** argv) {
  FltFormatInfo info;
  FltProbeRequest probe;
  FltLoadRequest load;
  FltSaveRequest save;
  FltBitmap bitmap;
  CountkernBitmap own;
  CountkernCalls calls;
  int32_t status = FLT_ERR_OPEN, file = -1;
  const char* failed = argc == 3 ? argv[1] : NULL;
  memset(&info, 0, sizeof info);
  memset(&probe, 0, sizeof probe);
  memset(&load, 0, sizeof load);
  memset(&save, 0, sizeof save);
  memset(&bitmap, 0, sizeof bitmap);
  memset(&own, 0, sizeof own);
  if (argc == 3) file = hostOpen(argv[1], HOST_O_BINARY, HOST_S_IREAD);
  if (file >= 0) {
    probe.fileHandle = file;
    probe.formatInfo = &info;
    status = fltInfo(&probe);
    hostClose(file);
  }
  if (status == FLT_SUCCESS) {
    own.pitch = (int32_t)fltRowStride(info.bitsPerPixel, info.width);
    own.rows = info.height;
    own.pixels = (unsigned char*)calloc((size_t)own.pitch * (size_t)own.rows + 1, 1);
    countkernAttach(&bitmap, &own);
    bitmap.width = info.width;
    bitmap.height = info.height;
    bitmap.bitsPerPixel = info.bitsPerPixel;
    load.fileName = argv[1];
    load.bitmap = &bitmap;
    load.rowCallback = keepRow;
    load.callbackData = (FltHostValue)&own;
    load.readBufferSize = 32768;
    load.formatInfo = &info;
    status = own.pixels != NULL ? fltLoad(&load) : FLT_ERR_NOMEM;
  }
  if (status == FLT_SUCCESS) {
    failed = argv[2];
    save.fileName = argv[2];
    save.bitmap = &bitmap;
    save.bitsPerPixel = info.bitsPerPixel;
    save.formatCode = FLT_FORMAT_RASTER_RLE;
    save.convertArg1 = (FltHostValue)own.palette;
    save.prepareConversion = prepare;
    save.releaseConversion = release;
    status = fltSave(&save);
  }
  free(own.pixels);
  countkernCalls(&calls);
  printf("hostOpen %ld\nhostClose %ld\nhostRead %ld\nhostSeek %ld\nhostWrite %ld\n", calls.open,
         calls.close, calls.read, calls.seek, calls.write);
  printf("hostAlloc %ld\nhostFree %ld\nhostCopyRow %ld\nhostSetPalette %ld\n", calls.alloc,
         calls.free, calls.copyRow, calls.setPalette);
  if (status != FLT_SUCCESS) {
    fprintf(stderr, "rascount: %s: %s\n", failed != NULL ? failed : "usage: rascount IN OUT",
            fltStatusText(status));
    return 1;
  }
  return 0;
}
