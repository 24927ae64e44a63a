// Saying what is wrong with a file, for the command line: the facts a host
// reads of a file for itself, a check that its pixel data are all there,
// and the words for each status a load or a save ends with.
#ifndef RASFLT_REFHOST_DIAGNOSE_H
#define RASFLT_REFHOST_DIAGNOSE_H

#include <stdint.h>

#include <string>

#include "rasflt/rasflt.h"

namespace refhost {

// What the host reads of a file for itself, to say what is wrong with it.
struct FileFacts {
  bool opened = false;
  int64_t size = 0;         // bytes in the file
  int headerBytes = 0;      // header bytes present, 0 to 32
  uint32_t type = 0;        // low 16 bits of ras_type
  uint32_t mapType = 0;     // low 16 bits of ras_maptype
  uint32_t mapLength = 0;   // low 16 bits of ras_maplength
  bool magic = false;       // the header starts with the magic number
  uint32_t stored[8] = {};  // the eight header fields, all 32 bits as stored
  int error = 0;            // errno when the file could not be opened or read
};

// Reads the size and the 32-byte header of `path` with the C library.
// `opened` stays false when the file cannot be opened.
FileFacts readFileFacts(const char* path);

// Whether every row of the probed image is in the file. The loader trusts
// the pixel data and hands out zeros for bytes no read supplied, so a host
// that would rather refuse a cut file checks first. The loader reads a plain
// file's rows with their fill bytes unless the data come to exactly
// height x rowBytes, so a plain file needs at least height x rowStride bytes
// behind its map, or exactly height x rowBytes; a byte-encoded one is
// decoded with the module's own decoder, as the loader would decode it, and
// must give height x rowStride bytes.
// Returns an empty string when the data are complete or there is nothing to
// check (a depth without a row layout, a header or map cut short, an image
// too large to decode), else words such as "file ends inside the pixel data
// (row 3 of 8)".
std::string checkPixelData(const char* path, const FileFacts& facts, const FltFormatInfo& info);

// The same check with the point where the data end: `present` bytes of the
// image as the loader lays it out (rows rowStride bytes apart, top row
// first) are in the file. `words` is checkPixelData's answer; `complete`
// when it is empty (present is then the whole image, or 0 when there was
// nothing to check).
struct PixelExtent {
  bool complete = true;
  uint64_t present = 0;
  std::string words;
};
PixelExtent pixelExtent(const char* path, const FileFacts& facts, const FltFormatInfo& info);

// Whether the 32-bit image of width x height pixels in `path` was written
// with the pad byte last, as PadScan tells from every pixel the file holds.
// A plain file's pixels are read in blocks until the answer is settled; a
// byte-encoded one is decoded whole. False for a file whose pixels cannot
// be read.
bool storesPadLast(const char* path, const FileFacts& facts, uint32_t width, uint32_t height);

// Decodes the byte-run stream of `streamBytes` bytes at offset `start` of
// `path` into `out` with the module's own decoder, as the loader would, up
// to `capacity` bytes. Returns the bytes written (0 when the file cannot be
// read).
uint32_t decodeStreamAt(const char* path, int64_t start, uint64_t streamBytes, unsigned char* out,
                        uint32_t capacity);

// The most bytes a byte-run stream of `streamBytes` bytes can decode to:
// 256 for each three bytes begun (a run item), whatever the header claims.
// A host that decodes a stream to look at it allocates no more than this.
inline uint64_t mostDecodedBytes(uint64_t streamBytes) { return (streamBytes + 2) / 3 * 256; }

// Words for a failed probe or load, from the module's status and the facts
// the host read: "not a Sun raster file", "unsupported depth 16", "file ends
// inside the colour map", ... `info` is the probed image, null when the probe
// itself failed.
std::string describeFailure(int32_t status, const FileFacts& facts, const FltFormatInfo* info);

// Words for a failed save at `bitsPerPixel` ("cannot create the file", ...).
std::string describeSaveFailure(int32_t status, int32_t bitsPerPixel);

}  // namespace refhost

#endif  // RASFLT_REFHOST_DIAGNOSE_H
