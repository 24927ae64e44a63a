/* SPDX-License-Identifier: MIT */
/* Compiles the public headers in each language standard a host may use;
 * the layout checks run here too, and the host kernel's export numbers are
 * checked against the one list the build makes the .def files from. */
#include "kernel_ordinals_check.h"
#include "rasflt/hostkern.h"
#include "rasflt/rasflt.h"

/* The entry points' types match their declarations. */
FltInfoFn headerCheckInfo = fltInfo;
FltLoadFn headerCheckLoad = fltLoad;
FltSaveFn headerCheckSave = fltSave;

int32_t headerCheckStatus(FltBitmap* bitmap, FltPaletteEntry* palette);

int32_t headerCheckStatus(FltBitmap* bitmap, FltPaletteEntry* palette) {
  HostBitmapView view;
  hostBitmapAttach(bitmap, NULL, 0, 0, palette);
  return hostBitmapView(bitmap, &view) && view.palette == palette ? FLT_SUCCESS : FLT_ERR_FORMAT;
}
