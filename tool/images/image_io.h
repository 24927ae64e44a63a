// SPDX-License-Identifier: MIT
// Reading PNG, PNM and PAM images, and writing them row by row from a load:
// the one way in for the rest of the tool, over the codecs of pnm.h and
// png.h.
#ifndef RASFLT_TOOL_IMAGES_IMAGE_IO_H
#define RASFLT_TOOL_IMAGES_IMAGE_IO_H

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "tool/images/image.h"
#include "tool/images/pnm.h"
#include "tool/platform/file_ops.h"
#if !defined(_WIN32)
#include "tool/images/mapped_file.h"
#endif

namespace rastool {

// What the first bytes of an image say it is.
enum class ImageKind { kPng, kPnm };

// An image file's bytes and what they are, read once and handed on: the
// file itself where it is a regular file (mapped, not copied; see
// mapped_file.h), else what a pipe delivered, no more than its header
// declares (pnmMostBytes, pngStreamLimit). For a PNM image the header is
// parsed, the size checked, and the bytes known to hold the data the header
// promises. A regular file is watched from its opening until its bytes
// are given back: unchanged() tells whether it changed meanwhile.
class ImageInput {
 public:
  ImageInput() = default;
  ImageInput(const ImageInput&) = delete;
  ImageInput& operator=(const ImageInput&) = delete;
  ~ImageInput() { release(); }

  ImageKind kind() const { return kind_; }
  const PnmHeader& pnm() const { return pnm_; }
  const unsigned char* data() const {
    return mapped_.data() != nullptr ? mapped_.data() : read_.data();
  }
  size_t size() const { return mapped_.data() != nullptr ? mapped_.size() : read_.size(); }
  // The image data of a PNM image: data() + pnm().headerBytes.
  const unsigned char* pixels() const { return data() + pnm_.headerBytes; }
  // A hint that the bytes before `offset` are done with (MappedFile).
  void doneBefore(size_t offset) { mapped_.doneBefore(offset); }
  // Whether the bytes stop where the header's limit stopped the read, with
  // more behind them.
  bool readToLimit() const { return readToLimit_; }
  // The limit openImage was given, for the readers.
  uint64_t maxPixels() const { return maxPixels_; }
  // Gives the bytes back (after the image is read, or its rows copied).
  void release();
  // Whether the regular file these bytes were read from (always, for
  // anything else) stayed as it was opened while they were read: until
  // now, while they are mapped; until release() or the end of the read.
  // False with "changed while it was read" in *why.
  bool unchanged(std::string* why) const;

 private:
  friend bool openImage(const std::string&, uint64_t, ImageInput*, std::string*);
  friend bool takeImage(std::vector<unsigned char>, uint64_t, ImageInput*, std::string*);
  // Back to no input, with `maxPixels` for the next.
  void reset(uint64_t maxPixels);
  // openImage's two ways in: a regular file of `size` bytes, open as `f`
  // (kept open while its bytes are mapped), read from its start; and
  // anything else (a pipe, a terminal, a device).
  bool readFile(FILE* f, uint64_t size, std::string* why);
  bool readStreamed(FILE* f, std::string* why);
  // Tells the kind from the bytes and, for PNM, reads and checks the header.
  bool recognise(std::string* why);
  // Whether the watched file is as it was opened; ends the watch.
  void endWatch();
  ImageKind kind_ = ImageKind::kPng;
  PnmHeader pnm_;
  bool headerRead_ = false;  // pnm_ read (from a pipe's first bytes) and its size allowed
  bool readToLimit_ = false;
  uint64_t maxPixels_ = kDefaultMaxPixels;
#if defined(_WIN32)
  // Windows reads its inputs whole: nothing is mapped.
  struct {
    const unsigned char* data() const { return nullptr; }
    size_t size() const { return 0; }
    void doneBefore(size_t) {}
    void release() {}
  } mapped_;
#else
  MappedFile mapped_;
#endif
  std::vector<unsigned char> read_;
  FILE* watched_ = nullptr;  // the regular file while its bytes are mapped
  FileIdentity opened_;      // that file as it was opened
  bool changed_ = false;     // found changed when the watch ended
};

// Opens an image file (or standard input, "-") as *input. Its kind is told
// from its first bytes; a PNM image's header is read before its data, the
// image refused when it has more than maxPixels pixels or would need more
// memory to encode than the machine has (sizeOk), and its data refused when
// the file holds fewer bytes than the header gives. Nothing of the size the
// header claims is allocated before the bytes are there: a regular file is
// mapped (read whole on Windows), a pipe read in blocks that grow as its
// data arrive, up to what its header declares; of anything that is neither
// PNG nor PNM no more than its first 4096 bytes are read. The path is
// opened once. False with words in *why (the system's reason the file
// cannot be opened, "is a directory", "cannot be read: ...", "not a PNG,
// PNM or PAM image", "is a Sun raster file already ...", "PNM header is
// broken", "image data end early", "changed while it was read", the size's
// words).
bool openImage(const std::string& path, uint64_t maxPixels, ImageInput* input, std::string* why);

// As openImage, for an image already in memory: *input takes over `data`.
bool takeImage(std::vector<unsigned char> data, uint64_t maxPixels, ImageInput* input,
               std::string* why);

// Reads the image of *input into *image, every pixel as 8-bit red, green
// and blue. False with words in *why: those of openImage, a PNG's own, and
// for PNM "image data end early" and "sample N is above the maxval M" (a
// sample above its maxval is refused, as netpbm refuses it); where the
// read stopped at the header's limit, words that say so.
bool readImage(const ImageInput& input, Image* image, std::string* why);

// Reads a PNG, PNM (P1 to P6) or PAM (P7) image from `data`, by its first
// bytes: openImage's checks, then readImage. Images of more than maxPixels
// pixels are refused, before any pixel is allocated, with words that name
// the limit.
bool readImage(const std::vector<unsigned char>& data, Image* image, std::string* why,
               uint64_t maxPixels = kDefaultMaxPixels);

// The format named by a --format word ("png", "pbm", "pgm", "ppm", "pnm",
// "pam"), or by an output file's extension.
OutputFormat formatFromWord(const std::string& word);
OutputFormat formatFromName(const std::string& path);

// A writer for `format` to `out` (which it does not close); null for
// kUnknown.
// pngLevel is the zlib level of a PNG (0 to 9), or -1 for the writer's
// choice.
std::unique_ptr<ImageWriter> makeWriter(OutputFormat format, FILE* out, int pngLevel = -1,
                                        bool padAlpha = false);

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_IMAGE_IO_H
