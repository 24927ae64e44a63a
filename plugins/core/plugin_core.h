/* SPDX-License-Identifier: MIT */
/* What the toolkit plugins share: reading a raster file held in memory
 * through the module into the pixels a toolkit wants, and writing a
 * toolkit's image through the module, each over the plugins' own kernel
 * (plugins/core/kernel.h). A C interface over C++: nothing is thrown across
 * it.
 *
 * A read accepts what `rastool decode` accepts and gives its pixels: it
 * refuses a file that is no raster file, has no pixels, claims a width or
 * height above 16 bits, has a depth without a row layout, more than
 * RASFLT_PLUGIN_MAX_PIXELS pixels, or whose pixel data end early (plain rows
 * cut short, byte-run data that decode short), before anything is
 * allocated for the image; and whatever the module refuses. 32-bit pixels
 * are read with the pad byte first, or last where every pixel ends in a
 * zero byte and the first bytes differ, and the pad byte is dropped. */
#ifndef RASFLT_PLUGINS_CORE_PLUGIN_CORE_H
#define RASFLT_PLUGINS_CORE_PLUGIN_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The most pixels a plugin reads, as rastool's --max-pixels default: 2^28,
 * 768 MiB of 8-bit RGB. */
#define RASFLT_PLUGIN_MAX_PIXELS (1u << 28)

/* Room for the words of a failure. */
#define RASFLT_PLUGIN_ERROR_SIZE 256

/* The pixels a toolkit's image holds, row y at pixels + y * stride:
 *   RGB24   red, green, blue: 3 bytes a pixel (any depth)
 *   MONO    1 bit a pixel, most significant first, bit 1 palette index 1
 *           (1-bit files)
 *   INDEX8  a palette index a byte (4- and 8-bit files)
 *   XRGB32  a 32-bit word a pixel, 0xFFRRGGBB in the machine's order
 *           (24- and 32-bit files) */
enum { RASFLT_PIXELS_RGB24, RASFLT_PIXELS_MONO, RASFLT_PIXELS_INDEX8, RASFLT_PIXELS_XRGB32 };

typedef struct RasfltImageInfo {
  int32_t width, height;
  int32_t depth;   /* the file's bits per pixel: 1, 4, 8, 24 or 32 */
  int32_t natural; /* RASFLT_PIXELS_MONO, INDEX8 or XRGB32, by the depth */
  /* At 1, 4 and 8 bits: 2, 16 or 256 entries, 0xRRGGBB, every index a file
   * can hold (black beyond its colour map; a grey ramp for a 4-bit file
   * without one). 0 entries above 8 bits, and in rasfltPeek. */
  int32_t colours;
  uint32_t palette[256];
} RasfltImageInfo;

typedef struct RasfltTarget {
  int kind; /* RASFLT_PIXELS_* */
  unsigned char* pixels;
  size_t stride;
} RasfltTarget;

/* The toolkit's side of a read. `begin` is called once the file has passed
 * every check and the module has set its palette: it sets *target (MONO and
 * INDEX8 only where `natural` is, XRGB32 above 8 bits) and returns 1, or 0
 * to give up (words for the failure in *error). `rows` is told each time
 * rows first .. first + count - 1 hold their final pixels (may be null). */
typedef struct RasfltReader {
  int (*begin)(void* data, const RasfltImageInfo* info, RasfltTarget* target, char* error);
  void (*rows)(void* data, int32_t first, int32_t count);
  void* data;
} RasfltReader;

/* Where a read takes the file's bytes from: `size` bytes, in memory at
 * `bytes`, or (bytes null) through `read`, which copies `count` bytes at
 * `offset` (offset + count <= size) to `out` and returns the count it
 * copied, less on a read error. */
typedef struct RasfltInput {
  uint64_t size;
  const unsigned char* bytes;
  uint32_t (*read)(void* data, uint64_t offset, unsigned char* out, uint32_t count);
  void* data;
} RasfltInput;

/* The header of the raster file that `bytes` begins with: 1 with the size,
 * depth and natural format in *info; 0 with words in `error` (at least
 * RASFLT_PLUGIN_ERROR_SIZE bytes) for a file that no read would take for
 * what its header says; -1 when fewer than 32 bytes are there to tell. */
int rasfltPeek(const unsigned char* bytes, size_t size, RasfltImageInfo* info, char* error);

/* Reads the raster file bytes[0 .. size) into the reader's target. 1 when
 * every row went there; 0 with words in `error` otherwise (the target may
 * then hold some rows). */
int rasfltRead(const unsigned char* bytes, size_t size, const RasfltReader* reader, char* error);

/* rasfltRead from any input: a file read where it lies, with no copy of it
 * in memory. A read error fails the read. */
int rasfltReadInput(const RasfltInput* input, const RasfltReader* reader, char* error);

/* Takes `count` bytes of the file being written; returns the bytes taken. */
typedef uint32_t (*RasfltWriteFn)(void* data, const unsigned char* bytes, uint32_t count);

/* Writes width x height pixels of `channels` (3: RGB, 4: RGBA, alpha
 * dropped) bytes each, row y at pixels + y * stride, as a raster file,
 * byte-encoded (type 2) with `rle`, at the depth rastool encode chooses: 1
 * bit (no colour map) for an image only black and white, 8 bits with a
 * colour map for any other of at most 256 colours, 24 bits otherwise. 1 on
 * success; 0 with words in `error`. */
int rasfltWrite(int32_t width, int32_t height, const unsigned char* pixels, size_t stride,
                int channels, int rle, RasfltWriteFn write, void* data, char* error);

#ifdef __cplusplus
}
#endif

#endif /* RASFLT_PLUGINS_CORE_PLUGIN_CORE_H */
