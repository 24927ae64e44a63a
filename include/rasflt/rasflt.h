/* SPDX-License-Identifier: MIT */
/*
 * rasflt: a Sun raster file-format filter module.
 *
 * This header is the whole binary interface between an imaging host and the
 * module: the version, status codes, the six records the two exchange, the
 * four host callback types, the flag and code values, and the three entry
 * points with their contracts. The host kernel services the module calls
 * (and that a host provides) are in rasflt/hostkern.h. Both headers compile
 * as C89 and later and as C++11 and later.
 *
 * Records
 * -------
 * Each record lists only the fields the module reads or writes. Every byte
 * declared as `host*` belongs to the host: the module never reads or writes
 * it, and a host may keep anything there (the stand-in kernel keeps a
 * bitmap's pixel pointer and palette in the host bytes of FltBitmap, as
 * rasflt/hostkern.h lays them out).
 *
 * On 32-bit targets (the Win32 DLL) every field sits at the byte offset shown
 * in its comment; this header checks each one at compile time. On 64-bit
 * targets the fields keep their order and the host-byte gaps keep their
 * sizes, but pointers and the opaque host values (FltHostValue) are 8 bytes,
 * so the offsets after the first pointer move. The 64-bit offsets are given
 * in the second column of each comment and are checked as well.
 *
 *                          32-bit   64-bit
 *   FltProbeRequest
 *     fileHandle               4        4
 *     formatInfo               8        8
 *   FltFormatInfo             (same on both: no pointers)
 *     formatCode 0, width 20, height 24, bitsPerPixel 28, imageSize 36,
 *     compressionName 40 (24 bytes), deepColor 64
 *   FltLoadRequest
 *     fileName                 0        0
 *     bitmap                   4        8
 *     rowCallback              8       16
 *     callbackData            12       24
 *     readBufferSize          56       72
 *     formatInfo              92      112
 *   FltSaveRequest (byte-packed on every target)
 *     fileName                 0        0
 *     bitmap                   4        8
 *     bitsPerPixel             8       16
 *     formatCode              12       20
 *     convertFlags            16       24
 *     convertArg1             20       28
 *     convertArg2             24       36
 *     prepareConversion     1694     1710
 *     releaseConversion     1698     1718
 *     convertRow            1702     1726
 *   FltBitmap                 (same on both: no pointers)
 *     width 8, height 12, bitsPerPixel 16, colorCount 36, orientation 44,
 *     colorOrder 48
 *   FltPaletteBlock           (same on both)
 *     colour i at 8 + 4 * i: blue, green, red, and a byte the module ignores
 *
 * Calling convention
 * ------------------
 * On Win32 every function that crosses a module boundary (the entry points,
 * the host callbacks and the host kernel services) is __stdcall: arguments
 * pushed last first, removed by the callee. FLT_CALL expands to it there and
 * to nothing elsewhere.
 *
 * Calling order
 * -------------
 * Every call runs to its end on the caller's thread; callbacks run inside
 * it. The module keeps nothing between calls, so calls on different records
 * and files may run at the same time as far as the host kernel allows.
 *
 *   load: open the file with hostOpen and call fltInfo on the handle; set up
 *         a bitmap of the probed size and depth (its bitsPerPixel and height
 *         set); call fltLoad with the same FltFormatInfo; close the handle.
 *   save: fill an FltSaveRequest and call fltSave; no probe is needed.
 *
 * Rows
 * ----
 * Rows cross the boundary in the file's layout at the file's depth
 * (FltFormatInfo.bitsPerPixel on a load, FltSaveRequest.bitsPerPixel on a
 * save), whatever the bitmap's own depth: 1 bit packed most significant bit
 * first, 4 bits high nibble first, 8 bits an index, 24 bits
 * blue-green-red, 32 bits a pad byte then blue-green-red (red-green-blue
 * where fltLoad sets colorOrder to FLT_ORDER_RGB). The pixels of a row take
 * rowBytes = fltRowBytes(depth, width) bytes; a row occupies rowStride =
 * fltRowStride(depth, width) bytes in the file, rowBytes made even: the one
 * fill byte, where there is one, follows the last pixel byte.
 *
 *   load  The row handed to the row callback holds rowStride bytes, but in
 *         a file that is not byte-encoded (compressionName other than
 *         "Run Length") whose pixel data are exactly height * rowBytes:
 *         there rows are stored without fill bytes and each holds rowBytes.
 *         The pixel data run from offset 32 + ras_maplength (the low 16 bits
 *         of the map length: file bytes 30 and 31, big-endian) to the end of
 *         the file; fltLoadRowStride gives the count from the file size and
 *         that map length. No record carries ras_maplength: FltFormatInfo
 *         has no field for it, so a host that wants the exact count reads
 *         the two bytes itself, on the handle it probed (fltInfo leaves it
 *         just after byte 29: hostRead(handle, b, 2), or hostSeek to 30
 *         first; the map length is b[0] * 256 + b[1]; hostSeek to
 *         HOST_SEEK_END gives the file size). The pixels are always the
 *         first rowBytes bytes, so a host that reads only those needs
 *         neither. A fill byte is handed on as the file (or the decoded
 *         stream) has it, 0 where the data ended early. The row is the
 *         module's own copy: the host may write into its bytes during the
 *         call (to convert the row in place, say); the module reads nothing
 *         back from it and fills it afresh for the next row.
 *   save  rowData must hold at least fltRowStride(bitsPerPixel,
 *         converted->width) bytes; after each convertRow the module writes
 *         exactly that many of them as the row. It neither sets nor clears
 *         the fill byte or the pad byte of a 32-bit pixel: both go out as
 *         the buffer holds them, so a host that wants them 0 (as readers
 *         expect) writes 0 there (clearing the buffer once when it makes it
 *         is enough for the fill byte). A byte-encoded save takes each row,
 *         fill byte included, from hostCopyRow in the same count. The rows
 *         are written as they are, and a saved file is type 1 or 2, whose
 *         pixels are blue-green-red: 24-bit rows must be blue, green, red
 *         and 32-bit ones pad, blue, green, red, whatever the bitmap's
 *         colorOrder says (fltSave does not read it). A host whose rows are
 *         red-green-blue swaps red and blue in convertRow, and for a
 *         byte-encoded save in the source bitmap hostCopyRow copies from.
 *
 * Binding
 * -------
 * Windows: rasflt.dll exports DllMain, fltInfo, fltLoad and fltSave by plain
 * name and by the numbers FLT_ORDINAL_*; 2 to 99 are empty. It imports the
 * host kernel services by number only from hostkern.dll (rasflt/hostkern.h
 * says how a host provides its own).
 * Linux: librasflt.so.0 exports fltInfo, fltLoad and fltSave by name. It
 * needs libhostkern.so.0 and binds the services by name, as any other
 * symbol: the first definition in the process's global scope wins, which
 * is the program's own where it exports them (rasflt/hostkern.h).
 */
#ifndef RASFLT_RASFLT_H
#define RASFLT_RASFLT_H

#include <stddef.h>
#include <stdint.h>

/* The module's version; the shared library's soname carries the major. */
#define RASFLT_VERSION_MAJOR 0
#define RASFLT_VERSION_MINOR 1
#define RASFLT_VERSION_PATCH 0
#define RASFLT_VERSION_STRING "0.1.0"

/* The module's export numbers on Windows. */
#define FLT_ORDINAL_DLLMAIN 1
#define FLT_ORDINAL_INFO 100
#define FLT_ORDINAL_LOAD 101
#define FLT_ORDINAL_SAVE 102

#if defined(_WIN32) && !defined(_WIN64)
#define FLT_CALL __stdcall
#else
#define FLT_CALL
#endif

#if defined(RASFLT_BUILDING_MODULE)
#if defined(_WIN32)
/* Exports come from the module's .def file (names and ordinals). */
#define FLT_EXPORT
#else
#define FLT_EXPORT __attribute__((visibility("default")))
#endif
#else
#define FLT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------
 * Every entry point returns one of these, or, where a host callback ended
 * the operation, that callback's own result unchanged (which may be 0 or a
 * positive value other than 1). */
#define FLT_SUCCESS 1
#define FLT_ERR_NOMEM (-1)   /* hostAlloc refused a working buffer */
#define FLT_ERR_WRITE (-5)   /* a write to the output file fell short */
#define FLT_ERR_READ (-7)    /* a needed read fell short, or the map passes the end */
#define FLT_ERR_FORMAT (-9)  /* not raster data, wrong record, no row layout, short row copy */
#define FLT_ERR_OPEN (-10)   /* opening the file to load failed */
#define FLT_ERR_NULL (-13)   /* the request pointer is null */
#define FLT_ERR_CREATE (-14) /* creating the file to save failed */
#define FLT_ERR_BPP (-27)    /* bits per pixel of bitmap (load) or request (save) not supported */

/* ---- Code and flag values --------------------------------------------- */
#define FLT_FORMAT_RASTER 55      /* formatCode after fltInfo; in a save: type 1 */
#define FLT_FORMAT_RASTER_RLE 288 /* FltSaveRequest.formatCode: write type 2 */
#define FLT_ROW_BASE 3            /* carried by every delivered row */
#define FLT_ROW_FIRST 4           /* row index 0 */
#define FLT_ROW_LAST 8            /* row index == bitmap height - 1 */
#define FLT_CONVERT_DEEP 0x1000   /* set in convertFlags for 24 and 32 bpp saves */
#define FLT_ORIENT_TOP_DOWN 0
#define FLT_ORIENT_BOTTOM_UP 2
#define FLT_ORDER_RGB 0
#define FLT_ORDER_BGR 1

/* An opaque value of the host, handed back unchanged: 32 bits on Win32,
 * pointer-sized elsewhere so that a host can pass a pointer. */
typedef uintptr_t FltHostValue;

typedef struct FltFormatInfo {
  int32_t formatCode; /*  0: FLT_FORMAT_RASTER once fltInfo succeeded */
  unsigned char host4[16];
  int32_t width;        /* 20 */
  int32_t height;       /* 24 */
  int32_t bitsPerPixel; /* 28 */
  unsigned char host32[4];
  uint32_t imageSize;       /* 36: rows rounded to 4 bytes, times height */
  char compressionName[24]; /* 40: "Run Length", "Embedded TIFF", ... */
  int32_t deepColor;        /* 64: 1 when bitsPerPixel > 8 */
} FltFormatInfo;

typedef struct FltProbeRequest {
  unsigned char host0[4];
  int32_t fileHandle;        /* 4: host kernel handle, open for reading */
  FltFormatInfo* formatInfo; /* 8: record to fill */
} FltProbeRequest;

typedef struct FltBitmap {
  unsigned char host0[8];
  int32_t width;        /*  8 */
  int32_t height;       /* 12 */
  int32_t bitsPerPixel; /* 16 */
  unsigned char host20[16];
  int32_t colorCount; /* 36 */
  unsigned char host40[4];
  int32_t orientation; /* 44: FLT_ORIENT_TOP_DOWN or FLT_ORIENT_BOTTOM_UP */
  int32_t colorOrder;  /* 48: FLT_ORDER_BGR or FLT_ORDER_RGB */
} FltBitmap;

/* One palette colour as the host stores it. */
typedef struct FltPaletteEntry {
  unsigned char blue, green, red, reserved;
} FltPaletteEntry;

/* The converted image's palette handed out by prepareConversion. Colour i
 * is the entry at byte offset 8 + 4 * i; a host may allocate more entries
 * than declared here (the module reads up to the converted colorCount). */
typedef struct FltPaletteBlock {
  unsigned char host0[8];
  FltPaletteEntry entries[256]; /* 8 */
} FltPaletteBlock;

/* Row callback of fltLoad: one call per row, formatInfo->height calls, top
 * row first. Its arguments:
 *   formatInfo    request->formatInfo, as the host gave it;
 *   bitmap        request->bitmap;
 *   row           the row in the file's layout at formatInfo's depth and
 *                 width (see Rows above for its length): the module's
 *                 buffer, valid during the call only and refilled for the
 *                 next row; the host may read and write its bytes and
 *                 keeps no pointer to it;
 *   rowFlags      FLT_ROW_BASE, plus FLT_ROW_FIRST on row 0 and FLT_ROW_LAST
 *                 on row bitmap->height - 1;
 *   rowIndex      0 to formatInfo->height - 1, counted from the top;
 *   rowCount      the rows at `row`: always 1;
 *   callbackData  request->callbackData.
 * Return 1 to go on; any other value ends the load with that value. */
typedef int32_t(FLT_CALL* FltRowCallback)(FltFormatInfo* formatInfo, FltBitmap* bitmap,
                                          unsigned char* row, int32_t rowFlags, int32_t rowIndex,
                                          int32_t rowCount, FltHostValue callbackData);

/* prepareConversion of fltSave, called once before anything else of the
 * save. Its arguments:
 *   source        request->bitmap;
 *   converted     a slot (null on entry) for the bitmap as saved: the module
 *                 reads its width and height (0 to 65535; the header's), and
 *                 at 8 bits or fewer its colorCount (the colour map's
 *                 entries, 0 to 10912), each once, after this call; nothing
 *                 else of it. It may be `source` itself;
 *   bitsPerPixel  request->bitsPerPixel;
 *   convertFlags  the address of request->convertFlags (FLT_CONVERT_DEEP is
 *                 already set at 24 and 32 bits); the host may change it;
 *   rowData       a slot (null on entry) for the row buffer that convertRow
 *                 fills: at least fltRowStride(bitsPerPixel,
 *                 converted->width) bytes. A byte-encoded save never reads
 *                 it (it may stay null);
 *   count         the rows each convertRow call fills: always 1;
 *   convertArg1, convertArg2  the request's, unchanged;
 *   palette       a slot (null on entry) for the palette block: at 8 bits
 *                 or fewer with colorCount above 0, entries 0 to colorCount
 *                 - 1 are read (8 + 4 * colorCount bytes) for the colour
 *                 map; unread otherwise (it may stay null).
 * The rows written are the source's: source->height of them (its height and
 * orientation are read; make the converted height the same, as the header
 * carries that one), in the order given under fltSave.
 * 1 or more is success; less than 1 ends the save with that value. */
typedef int32_t(FLT_CALL* FltPrepareCallback)(FltBitmap* source, FltBitmap** converted,
                                              int32_t bitsPerPixel, uint32_t* convertFlags,
                                              unsigned char** rowData, int32_t count,
                                              FltHostValue convertArg1, FltHostValue convertArg2,
                                              FltPaletteBlock** palette);

/* releaseConversion of fltSave: called exactly once after every
 * prepareConversion (whatever it returned), last of the save, after the file
 * is closed, with the same slot addresses, holding what prepareConversion
 * stored there (the module changes none of them). The host frees what it
 * made. Result ignored. */
typedef int32_t(FLT_CALL* FltReleaseCallback)(FltBitmap* source, FltBitmap** converted,
                                              uint32_t* convertFlags, unsigned char** rowData,
                                              FltPaletteBlock** palette);

/* convertRow of fltSave (type-1 files only): one call per source row, in
 * the order the rows are written. Its arguments:
 *   source, converted  request->bitmap and *converted;
 *   rowData       *rowData: the host writes the row there in the file's
 *                 layout at the request's depth, fltRowStride(bitsPerPixel,
 *                 converted->width) bytes, fill and pad bytes included (see
 *                 Rows above);
 *   rowIndex      the source row: 0 up to source->height - 1, or from
 *                 source->height - 1 down to 0 where source->orientation is
 *                 FLT_ORIENT_BOTTOM_UP; the file's row is the call's number;
 *   count         the rows to fill: always 1;
 *   convertFlags  request->convertFlags's value;
 *   convertArg1, convertArg2, palette  the request's, and *palette.
 * Exactly 1 goes on; any other value ends the save with that value. */
typedef int32_t(FLT_CALL* FltConvertRowCallback)(FltBitmap* source, FltBitmap* converted,
                                                 unsigned char* rowData, int32_t rowIndex,
                                                 int32_t count, uint32_t convertFlags,
                                                 FltHostValue convertArg1, FltHostValue convertArg2,
                                                 FltPaletteBlock* palette);

typedef struct FltLoadRequest {
  const char* fileName;       /*  0 */
  FltBitmap* bitmap;          /*  4 */
  FltRowCallback rowCallback; /*  8 */
  FltHostValue callbackData;  /* 12 */
  unsigned char host16[40];
  int32_t readBufferSize; /* 56: size of the read buffer and of each read */
  unsigned char host60[32];
  FltFormatInfo* formatInfo; /* 92: the record fltInfo filled */
} FltLoadRequest;

#pragma pack(push, 1)
typedef struct FltSaveRequest {
  const char* fileName;     /*  0 */
  FltBitmap* bitmap;        /*  4: source bitmap */
  int32_t bitsPerPixel;     /*  8: 1, 4, 8, 24 or 32 */
  int32_t formatCode;       /* 12: FLT_FORMAT_RASTER_RLE writes type 2; any
                               other value type 1: FLT_FORMAT_RASTER (55) */
  uint32_t convertFlags;    /* 16 */
  FltHostValue convertArg1; /* 20 */
  FltHostValue convertArg2; /* 24 */
  unsigned char host28[1666];
  FltPrepareCallback prepareConversion; /* 1694 */
  FltReleaseCallback releaseConversion; /* 1698 */
  FltConvertRowCallback convertRow;     /* 1702 */
} FltSaveRequest;
#pragma pack(pop)

/* ---- Entry points ------------------------------------------------------
 * Each takes one request record and returns a status code. Every failure
 * returns at once, after the call has freed every buffer it took and closed
 * every file it opened; the records keep what the call wrote before it.
 * Where several tests fail, the first one listed decides the status.
 *
 * fltInfo: the format probe.
 *   Seeks request->fileHandle to 0 and reads the first 30 bytes. When they
 *   begin with the raster magic number (59 A6 6A 95) it fills
 *   *request->formatInfo: formatCode FLT_FORMAT_RASTER; width, height and
 *   bitsPerPixel from the low 16 bits of their header fields (not range
 *   checked); imageSize, the rows rounded up to 4 bytes times the height;
 *   compressionName ("None", "Run Length", "Embedded TIFF", "Embedded IFF")
 *   from the image type; deepColor, 1 above 8 bits per pixel. The handle
 *   stays open and the host's, positioned where the read left it.
 *   Returns FLT_SUCCESS, or
 *     FLT_ERR_NULL    request or request->formatInfo is null;
 *     FLT_ERR_READ    fewer than 30 bytes could be read;
 *     FLT_ERR_FORMAT  the magic number is missing.
 *   On failure the format record is left exactly as it was.
 *
 * fltLoad: the loader.
 *   Preconditions: request->formatInfo is the record fltInfo filled for
 *   this file; bitmap->bitsPerPixel and bitmap->height are set (the height
 *   places FLT_ROW_LAST and sizes the decoding of a type-2 file: give it
 *   formatInfo->height); readBufferSize is at least 1 (the size of the read
 *   buffer and of each read; 32768 is a good choice).
 *   Opens request->fileName with hostOpen (HOST_O_BINARY, HOST_S_IREAD),
 *   reads the colour map or, without one, picks a built-in palette at 1 bit
 *   (white, black) and 8 bits (a grey ramp); sets bitmap->colorCount and
 *   hands the palette to hostSetPalette (no palette at other depths: both
 *   are left alone); sets bitmap->orientation (FLT_ORIENT_TOP_DOWN)
 *   and bitmap->colorOrder. Of the file's header only the image type, map
 *   type and map length are read: width, height and depth come from
 *   formatInfo. It then calls rowCallback once per row, formatInfo->height
 *   times, top row first, each with rowStride bytes in the file's layout
 *   (decoded first for a type-2 file) and the flags FLT_ROW_BASE, plus
 *   FLT_ROW_FIRST on row 0 and FLT_ROW_LAST on row bitmap->height - 1.
 *   A file whose pixel data end early still loads: bytes that no read
 *   supplied (a short file, a type-2 stream that decodes short) reach the
 *   callback as zeros, and the load returns FLT_SUCCESS.
 *   Returns FLT_SUCCESS after the last row, or
 *     FLT_ERR_NULL    request, fileName, bitmap or rowCallback is null;
 *     FLT_ERR_BPP     bitmap->bitsPerPixel is not 1, 4, 8, 16, 24 or 32;
 *     FLT_ERR_FORMAT  formatInfo is null or not marked FLT_FORMAT_RASTER;
 *     FLT_ERR_NOMEM   readBufferSize is below 1 (nothing is opened);
 *     FLT_ERR_OPEN    hostOpen gives a negative handle;
 *     FLT_ERR_READ    the file size cannot be had, fewer than 10 header
 *                     bytes at offset 22, a colour map read short or
 *                     reaching past the end of the file, or a seek reports
 *                     a negative position where the load needs it;
 *     FLT_ERR_FORMAT  formatInfo->bitsPerPixel is not 1, 4, 8, 24 or 32
 *                     (16-bit files are refused here; the bitmap is still
 *                     untouched);
 *     FLT_ERR_NOMEM   a read, work (type 2) or row buffer cannot be had;
 *     r               the row callback returned r, anything but 1; no
 *                     further row is delivered.
 *   The bitmap's palette and fields, once set, stay set when a later step
 *   fails.
 *
 * fltSave: the saver.
 *   Writes request->bitmap to request->fileName as a type-2 (byte-run
 *   encoded) raster file for formatCode FLT_FORMAT_RASTER_RLE, else as a
 *   type-1 (uncompressed) one (give FLT_FORMAT_RASTER for that: every value
 *   but FLT_FORMAT_RASTER_RLE saves type 1), of request->bitsPerPixel bits
 *   per pixel, rows blue-green-red (see Rows above). At 24 and 32 bits
 *   it sets FLT_CONVERT_DEEP in request->convertFlags and never clears it.
 *   Order: prepareConversion once (which stores the converted bitmap, the
 *   row buffer and the palette block); checks of the converted view;
 *   hostOpen (HOST_O_BINARY | HOST_O_TRUNC | HOST_O_CREAT | HOST_O_RDWR,
 *   HOST_S_IWRITE); the header and, at 8 bits or fewer, a colour map of the
 *   converted colorCount entries (none for a count of 0); the rows, top row
 *   first (bottom row of the source first where its orientation is
 *   FLT_ORIENT_BOTTOM_UP): on type 1 through convertRow, on type 2 copied
 *   unconverted out of the source bitmap with hostCopyRow (so hand it a
 *   source already at the requested depth) and encoded whole; then the file
 *   closed, and releaseConversion last, exactly once on every return after
 *   prepareConversion. The header's ras_length holds the pixel bytes as
 *   stored (0xFFFFFFFF where a type-2 count does not fit).
 *   Returns FLT_SUCCESS, or
 *     FLT_ERR_NULL    the request, fileName, bitmap, prepareConversion or
 *                     releaseConversion, or (type 1) convertRow is null;
 *                     nothing is called;
 *     FLT_ERR_BPP     bitsPerPixel is not 1, 4, 8, 24 or 32; nothing is
 *                     called and the request is untouched;
 *     r < 1           prepareConversion returned r;
 *     FLT_ERR_FORMAT  before anything is created: no converted bitmap, its
 *                     width or height outside 0 to 65535, at 8 bits or
 *                     fewer its colorCount outside 0 to 10912 or no palette
 *                     block while colorCount is above 0, a negative source
 *                     height, or (type 1) no row buffer while there are
 *                     rows; after hostOpen, a hostCopyRow that copied
 *                     another count than the row stride (type 2);
 *     FLT_ERR_CREATE  hostOpen gave a negative handle;
 *     FLT_ERR_NOMEM   a buffer was refused;
 *     FLT_ERR_WRITE   a hostWrite returned another count than asked;
 *     r != 1          convertRow returned r (type 1).
 *   A failure after hostOpen leaves the file with what was written so far. */
FLT_EXPORT int32_t FLT_CALL fltInfo(FltProbeRequest* request);
FLT_EXPORT int32_t FLT_CALL fltLoad(FltLoadRequest* request);
FLT_EXPORT int32_t FLT_CALL fltSave(FltSaveRequest* request);

/* The entry points' types, for a host that looks them up at run time
 * (dlsym by name, GetProcAddress by name or by FLT_ORDINAL_*). */
typedef int32_t(FLT_CALL* FltInfoFn)(FltProbeRequest* request);
typedef int32_t(FLT_CALL* FltLoadFn)(FltLoadRequest* request);
typedef int32_t(FLT_CALL* FltSaveFn)(FltSaveRequest* request);

/* ---- Helpers -------------------------------------------------------------
 * Header-only: none of them is a module export. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define FLT_INLINE static inline
#elif defined(__GNUC__)
#define FLT_INLINE static __inline__
#elif defined(_MSC_VER)
#define FLT_INLINE static __inline
#else
#define FLT_INLINE static
#endif

/* The bytes the pixels of one row take: rowBytes under Rows above. 0 for a
 * depth without a row layout (only 1, 4, 8, 24 and 32 have one) or a width
 * outside 1 to 65535, which no file or save has. */
FLT_INLINE uint32_t fltRowBytes(int32_t bitsPerPixel, int32_t width) {
  const uint32_t w = (uint32_t)width;
  if (width < 1 || width > 65535) return 0;
  switch (bitsPerPixel) {
    case 1: return (w + 7) / 8;
    case 4: return (w + 1) / 2;
    case 8: return w;
    case 24: return 3 * w;
    case 32: return 4 * w;
    default: return 0;
  }
}

/* rowBytes made even: the bytes a row occupies in the file, the size of a
 * save's row and of a load's row but for rows stored without fill bytes. */
FLT_INLINE uint32_t fltRowStride(int32_t bitsPerPixel, int32_t width) {
  return (fltRowBytes(bitsPerPixel, width) + 1) / 2 * 2;
}

/* The bytes in each row that fltLoad hands to the row callback for the file
 * that fltInfo described in *info: `fileSize` is the file's length (hostSeek
 * to HOST_SEEK_END gives it) and `mapLength` the low 16 bits of its
 * ras_maplength (file bytes 30 and 31, big-endian). */
FLT_INLINE uint32_t fltLoadRowStride(const FltFormatInfo* info, int32_t fileSize,
                                     uint32_t mapLength) {
  static const char encoded[] = "Run Length";
  const int32_t start = 32 + (int32_t)(mapLength & 0xFFFF);
  const uint32_t rowBytes = fltRowBytes(info->bitsPerPixel, info->width);
  const uint32_t stride = (rowBytes + 1) / 2 * 2;
  uint32_t dataBytes;
  size_t i = 0;
  while (i < sizeof encoded && info->compressionName[i] == encoded[i]) ++i;
  if (i == sizeof encoded || info->height < 0 || fileSize < start) return stride;
  dataBytes = (uint32_t)(fileSize - start);
  if (rowBytes == 0) return 0;
  if (dataBytes % rowBytes == 0 && dataBytes / rowBytes == (uint32_t)info->height) return rowBytes;
  return stride;
}

/* A few words for a status that fltInfo, fltLoad or fltSave returned. Any
 * value not listed among the status codes came from a host callback, which
 * ended the call with it. */
FLT_INLINE const char* fltStatusText(int32_t status) {
  switch (status) {
    case FLT_SUCCESS: return "success";
    case FLT_ERR_NOMEM: return "out of memory";
    case FLT_ERR_WRITE: return "write to the file failed";
    case FLT_ERR_READ: return "read from the file failed or came up short";
    case FLT_ERR_FORMAT: return "not a Sun raster file, or no layout for it";
    case FLT_ERR_OPEN: return "cannot open the file";
    case FLT_ERR_NULL: return "a required pointer is null";
    case FLT_ERR_CREATE: return "cannot create the file";
    case FLT_ERR_BPP: return "bits per pixel not supported";
    default: return "ended by a host callback";
  }
}

#ifdef __cplusplus
}
#endif

/* ---- Layout checks -------------------------------------------------------- */
/* static_assert where the language has it, else a typedef of an array whose
 * size is negative when the condition fails (C89, C99). */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define FLT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define FLT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define FLT_STATIC_ASSERT_NAME(line) FLT_STATIC_ASSERT_NAME2(line)
#define FLT_STATIC_ASSERT_NAME2(line) fltStaticAssert##line
#define FLT_STATIC_ASSERT(cond, msg) typedef char FLT_STATIC_ASSERT_NAME(__LINE__)[(cond) ? 1 : -1]
#endif
#define FLT_AT(rec, field, off32, off64)                                              \
  FLT_STATIC_ASSERT(offsetof(rec, field) == (sizeof(void*) == 4 ? (off32) : (off64)), \
                    #rec "." #field " offset")

FLT_AT(FltFormatInfo, formatCode, 0, 0);
FLT_AT(FltFormatInfo, width, 20, 20);
FLT_AT(FltFormatInfo, height, 24, 24);
FLT_AT(FltFormatInfo, bitsPerPixel, 28, 28);
FLT_AT(FltFormatInfo, imageSize, 36, 36);
FLT_AT(FltFormatInfo, compressionName, 40, 40);
FLT_AT(FltFormatInfo, deepColor, 64, 64);
FLT_AT(FltProbeRequest, fileHandle, 4, 4);
FLT_AT(FltProbeRequest, formatInfo, 8, 8);
FLT_AT(FltBitmap, width, 8, 8);
FLT_AT(FltBitmap, height, 12, 12);
FLT_AT(FltBitmap, bitsPerPixel, 16, 16);
FLT_AT(FltBitmap, colorCount, 36, 36);
FLT_AT(FltBitmap, orientation, 44, 44);
FLT_AT(FltBitmap, colorOrder, 48, 48);
FLT_AT(FltPaletteBlock, entries, 8, 8);
FLT_AT(FltLoadRequest, fileName, 0, 0);
FLT_AT(FltLoadRequest, bitmap, 4, 8);
FLT_AT(FltLoadRequest, rowCallback, 8, 16);
FLT_AT(FltLoadRequest, callbackData, 12, 24);
FLT_AT(FltLoadRequest, readBufferSize, 56, 72);
FLT_AT(FltLoadRequest, formatInfo, 92, 112);
FLT_AT(FltSaveRequest, fileName, 0, 0);
FLT_AT(FltSaveRequest, bitmap, 4, 8);
FLT_AT(FltSaveRequest, bitsPerPixel, 8, 16);
FLT_AT(FltSaveRequest, formatCode, 12, 20);
FLT_AT(FltSaveRequest, convertFlags, 16, 24);
FLT_AT(FltSaveRequest, convertArg1, 20, 28);
FLT_AT(FltSaveRequest, convertArg2, 24, 36);
FLT_AT(FltSaveRequest, prepareConversion, 1694, 1710);
FLT_AT(FltSaveRequest, releaseConversion, 1698, 1718);
FLT_AT(FltSaveRequest, convertRow, 1702, 1726);
FLT_STATIC_ASSERT(sizeof(FltPaletteEntry) == 4, "palette entry is 4 bytes");

#undef FLT_AT

#endif /* RASFLT_RASFLT_H */
