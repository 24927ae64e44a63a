// How the stand-in kernel and the reference host keep a bitmap's pixels and
// palette in the host's own bytes of FltBitmap. The module never looks here.
//
//   offset  bytes        what
//   0       pointer      pixels: `rows` rows of `pitch` bytes, top row first
//   20      4            pitch: bytes per row in memory
//   24      pointer      palette: 256 FltPaletteEntry owned by the host
//   32      4            tag: kBitmapTag when the fields above are set
//   40      4            rows: number of rows at `pixels`
//
// Pointers are copied in and out with memcpy, so the layout holds on 32-bit
// and 64-bit targets alike (8 bytes are set aside for each).
#ifndef RASFLT_KERNEL_BITMAP_LAYOUT_H
#define RASFLT_KERNEL_BITMAP_LAYOUT_H

#include <stdint.h>
#include <string.h>

#include "rasflt/rasflt.h"

#define HOST_BITMAP_TAG 0x504D4252 /* "RBMP" */
#define HOST_PALETTE_SIZE 256

typedef struct HostBitmapView {
  unsigned char* pixels;
  int32_t pitch;
  int32_t rows;
  FltPaletteEntry* palette;
} HostBitmapView;

static inline void hostBitmapAttach(FltBitmap* bitmap, unsigned char* pixels, int32_t pitch,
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
static inline int hostBitmapView(const FltBitmap* bitmap, HostBitmapView* view) {
  int32_t tag;
  memcpy(&tag, bitmap->host20 + 12, 4);
  if (tag != HOST_BITMAP_TAG) return 0;
  memcpy(&view->pixels, bitmap->host0, sizeof view->pixels);
  memcpy(&view->pitch, bitmap->host20, 4);
  memcpy(&view->palette, bitmap->host20 + 4, sizeof view->palette);
  memcpy(&view->rows, bitmap->host40, 4);
  return 1;
}

#endif /* RASFLT_KERNEL_BITMAP_LAYOUT_H */
