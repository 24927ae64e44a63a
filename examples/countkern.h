/* SPDX-License-Identifier: MIT */
/* countkern: a host's own kernel services (the nine of rasflt/hostkern.h,
 * over the C library), which count every call made to them, and its own
 * layout of a bitmap's host bytes. See countkern.c for how a host binds the
 * module to them. */
#ifndef COUNTKERN_H
#define COUNTKERN_H

#include <rasflt/hostkern.h>

#if defined(_WIN32) && defined(COUNTKERN_BUILDING)
#define COUNTKERN_API __declspec(dllexport)
#else
#define COUNTKERN_API
#endif

/* Calls of each service so far. */
typedef struct CountkernCalls {
  long open, close, read, seek, write, alloc, free, copyRow, setPalette;
} CountkernCalls;

COUNTKERN_API void countkernCalls(CountkernCalls* calls);

/* What this kernel keeps in a bitmap's host bytes: a pointer to one of these,
 * which must outlive the bitmap's use. */
typedef struct CountkernBitmap {
  unsigned char* pixels; /* rows of `pitch` bytes, row 0 first */
  int32_t pitch, rows;
  FltPaletteEntry palette[256];
} CountkernBitmap;

COUNTKERN_API void countkernAttach(FltBitmap* bitmap, CountkernBitmap* own);

#endif
