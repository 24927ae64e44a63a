/* SPDX-License-Identifier: MIT */
/* A host as an MSVC-ABI compiler builds it (clang-cl for i686-pc-windows-
 * msvc), from the installed headers, linked by lld-link against the
 * installed COFF import libraries rasflt.lib and hostkern.lib, with no C
 * run-time: its own entry point, memcpy and memset, and kernel32 for its
 * output. In the folder it runs in it probes and loads sample.ras, saves it
 * plain as same.ras and byte-encoded as rle.ras, and loads rle.ras back;
 * it prints one line a step and exits 0 when every step did as expected. */
#include <rasflt/hostkern.h>
#include <rasflt/rasflt.h>

/* Drives the module through one round trip and judges it by comparing memory. The entry point
   loads a file into static pixel and palette arrays, saves that image in two formats, then loads
   the second result into a separate pair of arrays. The module's callbacks reach the image through
   a host value that carries the Image's address, while the save's row buffer and palette block are
   shared statics. Loading has to come first, because the save callbacks hand out what it left in
   those arrays. */
void* __stdcall GetStdHandle(unsigned long which);
int __stdcall WriteFile(void* file, const void* bytes, unsigned long count, unsigned long* written,
                        void* overlapped);
void __stdcall ExitProcess(unsigned int code);

/* Writing through a volatile pointer keeps the compiler from turning the loop into a call to
   memcpy, which here would be this very function calling itself. */
void* memcpy(void* to, const void* from, size_t count) {
  volatile unsigned char* t = (volatile unsigned char*)to;
  const unsigned char* f = (const unsigned char*)from;
  while (count-- > 0) *t++ = *f++;
  return to;
}

void* memset(void* to, int value, size_t count) {
  volatile unsigned char* t = (volatile unsigned char*)to;
  while (count-- > 0) *t++ = (unsigned char)value;
  return to;
}

static void say(const char* text) {
  unsigned long length = 0, written;
  while (text[length] != 0) ++length;
  WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

/* Digits are filled in from the end of the buffer: 640 puts '0' at 14, '4' at 13 and '6' at 12,
   and printing starts at 12. The do loop runs at least once, so 0 prints as "0". */
static void sayNumber(long n) {
  char digits[16];
  int i = 15;
  digits[i] = 0;
  if (n < 0) {
    say("-");
    n = -n;
  }
  do {
    digits[--i] = (char)('0' + n % 10);
    n /= 10;
  } while (n > 0);
  say(digits + i);
}

#define MAX_BYTES 65536
static unsigned char pixels[MAX_BYTES], reloaded[MAX_BYTES], rowBuffer[MAX_BYTES];
static FltPaletteEntry palette[HOST_PALETTE_SIZE], reloadedPalette[HOST_PALETTE_SIZE];
static FltPaletteBlock block;

typedef struct Image {
  FltFormatInfo info;
  FltBitmap bitmap;
  unsigned char* pixels;
  int32_t pitch;
} Image;

/* Copies only the bytes that hold pixels, not the whole pitch, so the fill bytes keep the zeros
   loadImage put there and cannot upset the later comparison. */
static int32_t FLT_CALL keepRow(FltFormatInfo* info, FltBitmap* bitmap, unsigned char* row,
                                int32_t flags, int32_t index, int32_t count, FltHostValue data) {
  Image* image = (Image*)data;
  (void)bitmap;
  (void)flags;
  (void)count;
  memcpy(image->pixels + index * image->pitch, row, fltRowBytes(info->bitsPerPixel, info->width));
  return 1;
}

/* Probes and loads `name` into `image`; returns the first status that is not
 * FLT_SUCCESS, or FLT_SUCCESS. */
static int32_t loadImage(const char* name, Image* image, unsigned char* into,
                         FltPaletteEntry* colours) {
  FltProbeRequest probe;
  FltLoadRequest load;
  int32_t status;
  const int32_t file = hostOpen(name, HOST_O_BINARY, HOST_S_IREAD);
  memset(image, 0, sizeof *image);
  memset(&probe, 0, sizeof probe);
  memset(&load, 0, sizeof load);
  if (file < 0) return FLT_ERR_OPEN;
  probe.fileHandle = file;
  probe.formatInfo = &image->info;
  status = fltInfo(&probe);
  /* Closed before the status is looked at, so a failed probe leaves no handle open; the load below
     is given the name, not this handle. */
  hostClose(file);
  if (status != FLT_SUCCESS) return status;
  image->pitch = (int32_t)fltRowStride(image->info.bitsPerPixel, image->info.width);
  if (image->pitch == 0 || image->info.height * image->pitch > MAX_BYTES) return FLT_ERR_FORMAT;
  image->pixels = into;
  /* Clears the whole array, not just the image's part, since start compares all MAX_BYTES of it. */
  memset(into, 0, MAX_BYTES);
  hostBitmapAttach(&image->bitmap, into, image->pitch, image->info.height, colours);
  image->bitmap.width = image->info.width;
  image->bitmap.height = image->info.height;
  image->bitmap.bitsPerPixel = image->info.bitsPerPixel;
  load.fileName = name;
  load.bitmap = &image->bitmap;
  load.rowCallback = keepRow;
  load.callbackData = (FltHostValue)image;
  load.readBufferSize = 32768;
  load.formatInfo = &image->info;
  (void)hostkernTakeFailure(); /* the stand-in's record, through hostkern.lib */
  status = fltLoad(&load);
  /* Only a load that reports success is overruled by a recorded failure; a load's own error is
     returned as it is. */
  return status == FLT_SUCCESS && hostkernTakeFailure() != 0 ? FLT_ERR_READ : status;
}

/* The save asks for the depth the image already has, so the source itself serves as the converted
   bitmap and nothing is allocated. */
static int32_t FLT_CALL prepare(FltBitmap* source, FltBitmap** converted, int32_t bitsPerPixel,
                                uint32_t* flags, unsigned char** rowData, int32_t count,
                                FltHostValue arg1, FltHostValue arg2, FltPaletteBlock** colours) {
  (void)bitsPerPixel;
  (void)flags;
  (void)count;
  (void)arg1;
  (void)arg2;
  *converted = source;
  *rowData = rowBuffer;
  /* This is the palette filled by loading sample.ras, whichever image is being saved. */
  memcpy(block.entries, palette, sizeof block.entries);
  *colours = &block;
  return 1;
}

/* Everything prepare handed out is static or the caller's own, so there is nothing to free. */
static int32_t FLT_CALL release(FltBitmap* source, FltBitmap** converted, uint32_t* flags,
                                unsigned char** rowData, FltPaletteBlock** colours) {
  (void)source;
  (void)converted;
  (void)flags;
  (void)rowData;
  (void)colours;
  return 1;
}

static int32_t FLT_CALL convertRow(FltBitmap* source, FltBitmap* converted, unsigned char* rowData,
                                   int32_t rowIndex, int32_t count, uint32_t flags,
                                   FltHostValue arg1, FltHostValue arg2, FltPaletteBlock* colours) {
  const Image* image = (const Image*)arg1;
  (void)source;
  (void)converted;
  (void)count;
  (void)flags;
  (void)arg2;
  (void)colours;
  /* Takes the whole pitch, fill bytes included; they are zero from loadImage's clearing. */
  memcpy(rowData, image->pixels + rowIndex * image->pitch, (size_t)image->pitch);
  return 1;
}

static int32_t saveImage(const char* name, Image* image, int32_t formatCode) {
  FltSaveRequest save;
  memset(&save, 0, sizeof save);
  save.fileName = name;
  /* The type-2 save takes its rows from this bitmap rather than through convertRow, so it must
     still be attached to the loaded pixels. */
  save.bitmap = &image->bitmap;
  save.bitsPerPixel = image->info.bitsPerPixel;
  save.formatCode = formatCode;
  save.convertArg1 = (FltHostValue)image;
  save.prepareConversion = prepare;
  save.releaseConversion = release;
  save.convertRow = convertRow;
  return fltSave(&save);
}

/* Returns 1 only for success, so steps chained with && stop after the first failure, which has
   been printed by then. */
static int report(const char* step, int32_t status) {
  say(step);
  say(" ");
  say(fltStatusText(status));
  say("\n");
  return status == FLT_SUCCESS;
}

void __cdecl start(void) {
  static Image image, back;
  int ok = report("load sample.ras:", loadImage("sample.ras", &image, pixels, palette));
  if (ok) {
    say("sample.ras: ");
    sayNumber(image.info.width);
    say("x");
    sayNumber(image.info.height);
    say(", ");
    sayNumber(image.info.bitsPerPixel);
    say(" bits, ");
    sayNumber(image.bitmap.colorCount);
    say(" colours\n");
    ok = report("save same.ras:", saveImage("same.ras", &image, FLT_FORMAT_RASTER)) &&
         report("save rle.ras:", saveImage("rle.ras", &image, FLT_FORMAT_RASTER_RLE)) &&
         report("load rle.ras:", loadImage("rle.ras", &back, reloaded, reloadedPalette));
  }
  if (ok) {
    int32_t i;
    /* Covers fill bytes and the unused tail too, which match because both arrays were cleared
       before loading. */
    for (i = 0; i < MAX_BYTES && ok; ++i) ok = pixels[i] == reloaded[i];
    for (i = 0; i < HOST_PALETTE_SIZE && ok; ++i)
      ok = palette[i].red == reloadedPalette[i].red &&
           palette[i].green == reloadedPalette[i].green &&
           palette[i].blue == reloadedPalette[i].blue;
    say(ok ? "rle.ras: the same pixels and palette\n" : "rle.ras: other pixels or palette\n");
  }
  /* With no run-time to return to, the process has to be ended explicitly. */
  ExitProcess(ok ? 0 : 1);
}
