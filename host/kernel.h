// The host kernel services: the only way the module reaches files and memory.
//
// These nine functions live in the host's kernel library (hostkern.dll on
// Windows, imported by ordinal; libhostkern.so elsewhere). The module calls
// nothing else of the kernel. All values are 32 bits wide, pointers aside.
#ifndef RASFLT_HOST_KERNEL_H
#define RASFLT_HOST_KERNEL_H

#include <stdint.h>

#include "rasflt/rasflt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Open flags and permission modes, with the values of the Windows C run-time
// open call whatever the platform.
#define HOST_O_RDWR 0x0002
#define HOST_O_CREAT 0x0100
#define HOST_O_TRUNC 0x0200
#define HOST_O_BINARY 0x8000
#define HOST_S_IWRITE 0x0080
#define HOST_S_IREAD 0x0100

#define HOST_SEEK_SET 0
#define HOST_SEEK_CUR 1
#define HOST_SEEK_END 2

// Opens `path`; a negative handle is failure, 0 and above are valid.
int32_t FLT_CALL hostOpen(const char* path, int32_t flags, int32_t mode);
int32_t FLT_CALL hostClose(int32_t handle);
// Reads up to `count` bytes; returns the number read (negative on failure).
int32_t FLT_CALL hostRead(int32_t handle, void* buffer, uint32_t count);
// Moves the position; returns the new position from the start of the file
// (negative on failure). Offset 0 from HOST_SEEK_END gives the file size.
int32_t FLT_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin);
// Writes `count` bytes; returns the number written.
int32_t FLT_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count);
// A block of `size` bytes with undefined contents, or null.
void* FLT_CALL hostAlloc(uint32_t size);
int32_t FLT_CALL hostFree(void* block);
// Copies `count` bytes of row `rowIndex` of `bitmap`; returns the count copied.
int32_t FLT_CALL hostCopyRow(FltBitmap* bitmap, void* buffer, int32_t rowIndex, int32_t count);
// Gives `bitmap` the `count` colours at `entries` (4 bytes each: blue,
// green, red, 0). Called only with count > 0.
int32_t FLT_CALL hostSetPalette(FltBitmap* bitmap, const FltPaletteEntry* entries, int32_t count);

#ifdef __cplusplus
}
#endif

#endif  // RASFLT_HOST_KERNEL_H
