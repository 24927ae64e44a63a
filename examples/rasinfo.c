/* SPDX-License-Identifier: MIT */
/* rasinfo FILE: probes and loads a Sun raster file through the rasflt module
 * and prints its size, depth and palette. It fails a load during which the
 * stand-in kernel saw a read fail (the module hands on zeros for what such a
 * read did not bring, and still succeeds). */
#include <rasflt/hostkern.h>
#include <rasflt/rasflt.h>
#include <stdio.h>
#include <string.h>

static int32_t FLT_CALL countRow(FltFormatInfo* info, FltBitmap* bitmap, unsigned char* row,
                                 int32_t flags, int32_t index, int32_t count, FltHostValue rows) {
  (void)info;
  (void)bitmap;
  (void)row;
  (void)flags;
  (void)index;
  *(long*)rows += count;
  return 1;
}

int main(int argc, char** argv) {
  FltFormatInfo info;
  FltProbeRequest probe;
  FltLoadRequest load;
  FltBitmap bitmap;
  FltPaletteEntry palette[HOST_PALETTE_SIZE];
  long rows = 0;
  int32_t status = FLT_ERR_OPEN, failure = 0, i;
  const int32_t file = argc == 2 ? hostOpen(argv[1], HOST_O_BINARY, HOST_S_IREAD) : -1;
  memset(&info, 0, sizeof info);
  memset(&probe, 0, sizeof probe);
  memset(&load, 0, sizeof load);
  memset(&bitmap, 0, sizeof bitmap);
  if (file >= 0) {
    probe.fileHandle = file; /* fltInfo reads the host's own handle */
    probe.formatInfo = &info;
    status = fltInfo(&probe);
    hostClose(file);
  }
  if (status == FLT_SUCCESS) {
    /* The stand-in kernel keeps the palette where the host bytes point. */
    hostBitmapAttach(&bitmap, NULL, 0, 0, palette);
    bitmap.height = info.height;
    bitmap.bitsPerPixel = info.bitsPerPixel;
    load.fileName = argv[1];
    load.bitmap = &bitmap;
    load.rowCallback = countRow;
    load.callbackData = (FltHostValue)&rows;
    load.readBufferSize = 32768;
    load.formatInfo = &info;
    (void)hostkernTakeFailure(); /* clears what earlier calls left */
    status = fltLoad(&load);
    failure = hostkernTakeFailure();
  }
  if (status == FLT_SUCCESS && failure != 0) {
    fprintf(stderr, "rasinfo: %s: a read failed during the load (error %d)\n", argv[1],
            (int)failure);
    return 1;
  }
  if (status != FLT_SUCCESS) {
    fprintf(stderr, "rasinfo: %s: %s (status %d)\n", argc == 2 ? argv[1] : "usage: rasinfo FILE",
            fltStatusText(status), (int)status);
    return 1;
  }
  printf("%dx%d, %d bits, %s, %ld rows, %d colours\n", (int)info.width, (int)info.height,
         (int)info.bitsPerPixel, info.compressionName, rows, (int)bitmap.colorCount);
  for (i = 0; i < bitmap.colorCount && i < HOST_PALETTE_SIZE; ++i)
    printf("%3d %02x%02x%02x\n", (int)i, palette[i].red, palette[i].green, palette[i].blue);
  return 0;
}
