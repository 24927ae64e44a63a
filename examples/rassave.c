/* SPDX-License-Identifier: MIT */
/* rassave IN OUT DEPTH [rle]: loads a Sun raster file through the rasflt
 * module and saves it at DEPTH bits per pixel (1, 4, 8, 24 or 32), as a
 * byte-encoded (type-2) file with `rle`. Indexed images go to any depth
 * their colour indices fit, or to 24 and 32 bits through their palette;
 * 24- and 32-bit images to 24 or 32 bits only (this example does not
 * quantise). Uses the stand-in kernel, whose bitmap layout in the host
 * bytes (hostBitmapAttach) lets hostCopyRow and hostSetPalette find the
 * pixels and palette. */
#include <rasflt/hostkern.h>
#include <rasflt/rasflt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* One loaded or converted image: the bitmap record and what it points at. */
typedef struct Image {
  FltBitmap bitmap;
  unsigned char* pixels; /* height rows of fltRowStride(depth, width) bytes */
  FltPaletteEntry palette[HOST_PALETTE_SIZE];
} Image;

static int setUp(Image* image, int32_t width, int32_t height, int32_t depth) {
  const size_t pitch = fltRowStride(depth, width);
  memset(image, 0, sizeof *image);
  image->pixels = (unsigned char*)calloc(pitch * (size_t)height + 1, 1);
  if (image->pixels == NULL) return 0;
  hostBitmapAttach(&image->bitmap, image->pixels, (int32_t)pitch, height, image->palette);
  image->bitmap.width = width;
  image->bitmap.height = height;
  image->bitmap.bitsPerPixel = depth;
  return 1;
}

/* The load's row callback: keeps the row's pixel bytes (the first rowBytes
 * of it, whatever the file's fill bytes); the fill byte in memory stays 0. */
static int32_t FLT_CALL keepRow(FltFormatInfo* info, FltBitmap* bitmap, unsigned char* row,
                                int32_t flags, int32_t index, int32_t count, FltHostValue data) {
  const Image* image = (const Image*)data;
  const size_t pitch = fltRowStride(info->bitsPerPixel, info->width);
  (void)bitmap;
  (void)flags;
  (void)count; /* always 1 */
  memcpy(image->pixels + (size_t)index * pitch, row, fltRowBytes(info->bitsPerPixel, info->width));
  return 1;
}

/* Pixel x of a row: a colour index at 1 to 8 bits, else blue, green, red. */
static unsigned pixelIndex(const unsigned char* row, int32_t depth, int32_t x) {
  if (depth == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
  if (depth == 4) return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
  return row[x];
}

static void putIndex(unsigned char* row, int32_t depth, int32_t x, unsigned index) {
  if (depth == 1)
    row[x / 8] = (unsigned char)(row[x / 8] | index << (7 - x % 8));
  else if (depth == 4)
    row[x / 2] = (unsigned char)(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
  else
    row[x] = (unsigned char)index;
}

/* Converts `from` into `to`, set up at the target depth. Returns a message
 * when the image does not fit it, else NULL. */
static const char* convert(const Image* from, Image* to) {
  const int32_t w = from->bitmap.width, h = from->bitmap.height;
  const int32_t depth = from->bitmap.bitsPerPixel, target = to->bitmap.bitsPerPixel;
  const size_t fromPitch = fltRowStride(depth, w), toPitch = fltRowStride(target, w);
  int32_t x, y;
  if (depth > 8 && target <= 8) return "cannot reduce a direct-colour image to a colour map";
  if (target <= 8) {
    to->bitmap.colorCount = from->bitmap.colorCount;
    if (to->bitmap.colorCount > 1 << target) to->bitmap.colorCount = 1 << target;
    memcpy(to->palette, from->palette, sizeof to->palette);
  }
  for (y = 0; y < h; ++y) {
    const unsigned char* in = from->pixels + (size_t)y * fromPitch;
    unsigned char* out = to->pixels + (size_t)y * toPitch;
    for (x = 0; x < w; ++x) {
      unsigned char bgr[3];
      if (depth <= 8) {
        const unsigned index = pixelIndex(in, depth, x);
        if (target <= 8) {
          if (index >= (1u << target)) return "a colour index does not fit the depth";
          putIndex(out, target, x, index);
          continue;
        }
        bgr[0] = from->palette[index].blue;
        bgr[1] = from->palette[index].green;
        bgr[2] = from->palette[index].red;
      } else {
        const unsigned char* p = in + (depth == 24 ? 3 * x : 4 * x + 1);
        const int rgb = from->bitmap.colorOrder == FLT_ORDER_RGB;
        bgr[0] = p[rgb ? 2 : 0];
        bgr[1] = p[1];
        bgr[2] = p[rgb ? 0 : 2];
      }
      /* A 32-bit pixel's pad byte stays 0, as readers expect. */
      memcpy(out + (target == 24 ? 3 * x : 4 * x + 1), bgr, 3);
    }
  }
  return NULL;
}

/* The conversion callbacks of the save: the image is already at the saved
 * depth, so the converted bitmap is the source itself. convertArg1 is the
 * image. */
static int32_t FLT_CALL prepare(FltBitmap* source, FltBitmap** converted, int32_t bitsPerPixel,
                                uint32_t* flags, unsigned char** rowData, int32_t count,
                                FltHostValue arg1, FltHostValue arg2, FltPaletteBlock** palette) {
  const Image* image = (const Image*)arg1;
  (void)flags;
  (void)count; /* always 1 */
  (void)arg2;
  *converted = source;
  /* Zeroed once: the fill byte of each row goes out as 0. */
  *rowData = (unsigned char*)calloc(fltRowStride(bitsPerPixel, source->width) + 1, 1);
  *palette = (FltPaletteBlock*)calloc(1, sizeof **palette);
  if (*rowData == NULL || *palette == NULL) return FLT_ERR_NOMEM;
  memcpy((*palette)->entries, image->palette, sizeof image->palette);
  return 1;
}

static int32_t FLT_CALL release(FltBitmap* source, FltBitmap** converted, uint32_t* flags,
                                unsigned char** rowData, FltPaletteBlock** palette) {
  (void)source;
  (void)converted;
  (void)flags;
  free(*rowData);
  free(*palette);
  *rowData = NULL;
  *palette = NULL;
  return 1;
}

static int32_t FLT_CALL convertRow(FltBitmap* source, FltBitmap* converted, unsigned char* rowData,
                                   int32_t rowIndex, int32_t count, uint32_t flags,
                                   FltHostValue arg1, FltHostValue arg2, FltPaletteBlock* palette) {
  HostBitmapView view;
  (void)converted;
  (void)count;
  (void)flags;
  (void)arg1;
  (void)arg2;
  (void)palette;
  if (!hostBitmapView(source, &view) || rowIndex < 0 || rowIndex >= view.rows)
    return FLT_ERR_FORMAT;
  memcpy(rowData, view.pixels + (size_t)rowIndex * (size_t)view.pitch, (size_t)view.pitch);
  return 1;
}

int main(int argc, char** argv) {
  FltFormatInfo info;
  FltProbeRequest probe;
  FltLoadRequest load;
  FltSaveRequest save;
  Image in, out;
  int32_t status = FLT_ERR_OPEN, depth, file;
  const char* problem;
  if (argc < 4 || argc > 5 || (argc == 5 && strcmp(argv[4], "rle") != 0)) {
    fprintf(stderr, "usage: rassave IN OUT DEPTH [rle]\n");
    return 2;
  }
  depth = atoi(argv[3]);
  memset(&info, 0, sizeof info);
  memset(&probe, 0, sizeof probe);
  file = hostOpen(argv[1], HOST_O_BINARY, HOST_S_IREAD);
  if (file >= 0) {
    probe.fileHandle = file;
    probe.formatInfo = &info;
    status = fltInfo(&probe);
    hostClose(file);
  }
  if (status != FLT_SUCCESS) {
    fprintf(stderr, "rassave: %s: %s\n", argv[1], fltStatusText(status));
    return 1;
  }
  if (fltRowBytes(info.bitsPerPixel, info.width) == 0 || fltRowBytes(depth, 1) == 0) {
    fprintf(stderr, "rassave: %d to %d bits per pixel is not supported\n", (int)info.bitsPerPixel,
            (int)depth);
    return 1;
  }
  if (!setUp(&in, info.width, info.height, info.bitsPerPixel)) return 1;
  memset(&load, 0, sizeof load);
  load.fileName = argv[1];
  load.bitmap = &in.bitmap;
  load.rowCallback = keepRow;
  load.callbackData = (FltHostValue)&in;
  load.readBufferSize = 32768;
  load.formatInfo = &info;
  status = fltLoad(&load);
  if (status != FLT_SUCCESS) {
    fprintf(stderr, "rassave: %s: %s\n", argv[1], fltStatusText(status));
    return 1;
  }
  if (!setUp(&out, info.width, info.height, depth)) return 1;
  problem = convert(&in, &out);
  if (problem != NULL) {
    fprintf(stderr, "rassave: %s: %s\n", argv[1], problem);
    return 1;
  }
  out.bitmap.orientation = FLT_ORIENT_TOP_DOWN;
  out.bitmap.colorOrder = FLT_ORDER_BGR;
  memset(&save, 0, sizeof save);
  save.fileName = argv[2];
  save.bitmap = &out.bitmap; /* a byte-encoded save copies its rows from here */
  save.bitsPerPixel = depth;
  save.formatCode = argc == 5 ? FLT_FORMAT_RASTER_RLE : FLT_FORMAT_RASTER;
  save.convertArg1 = (FltHostValue)&out;
  save.prepareConversion = prepare;
  save.releaseConversion = release;
  save.convertRow = convertRow;
  status = fltSave(&save);
  free(in.pixels);
  free(out.pixels);
  if (status != FLT_SUCCESS) {
    fprintf(stderr, "rassave: %s: %s\n", argv[2], fltStatusText(status));
    return 1;
  }
  printf("%s: %dx%d, %d bits, %s\n", argv[2], (int)info.width, (int)info.height, (int)depth,
         argc == 5 ? "byte-encoded" : "plain");
  return 0;
}
