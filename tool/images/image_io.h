// SPDX-License-Identifier: MIT
// Reading PNG, PNM and PAM images, and writing them row by row from a load.
#ifndef RASFLT_TOOL_IMAGES_IMAGE_IO_H
#define RASFLT_TOOL_IMAGES_IMAGE_IO_H

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "refhost/bitmap.h"
#include "refhost/load.h"
#if !defined(_WIN32)
#include "tool/platform/mapped_file.h"
#endif

namespace rastool {

// Whether this build reads and writes PNG (read by libpng on Linux, by
// stb_image on Windows; written over zlib on both).
bool havePng();

// The most pixels an image may have unless asked otherwise: 2^28 pixels
// take 768 MiB as RGB.
constexpr int kDefaultMaxPixelsPower = 28;
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << kDefaultMaxPixelsPower;

// An image read for encoding: 8-bit red, green and blue samples. Alpha is
// dropped; samples of another maxval than 255 are scaled to 8 bits,
// rounded to nearest, alike from PNG and PNM (scaleSample, images/samples.h).
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<refhost::Rgb> pixels;  // width x height, top row first
};

// The header of a PNM (P1 to P6) or PAM (P7) image, as parsePnmHeader reads
// it from the image's first bytes.
struct PnmHeader {
  char kind = 0;       // '1' to '7'
  bool plain = false;  // P1, P2, P3: samples written as decimal numbers
  uint32_t width = 0, height = 0;
  uint32_t samples = 1;      // a pixel's: 1 (a bit or a grey level), 2 (grey and
                             // alpha), 3 (red, green, blue) or 4 (and alpha)
  uint32_t maxval = 1;       // 1 for PBM
  uint64_t headerBytes = 0;  // where the data start
  // The bytes the data take (binary), or the fewest they can take (plain:
  // a byte a sample).
  uint64_t dataBytes = 0;
};

// Reads the header at the start of data[0 .. size), whose first bytes are
// "P1" to "P7". False with words in *why: "PNM header is broken" ("PAM
// header is broken"), also for a header cut short by the end of `size`.
bool parsePnmHeader(const unsigned char* data, size_t size, PnmHeader* header, std::string* why);

// What the first bytes of an image say it is.
enum class ImageKind { kPng, kPnm };

// An image file's bytes and what they are, read once and handed on: the
// file itself where it is a regular file (mapped, not copied; see
// platform/mapped_file.h), else what a pipe delivered. For a PNM image the
// header is parsed, the size checked, and the bytes known to hold the data
// the header promises.
class ImageInput {
 public:
  ImageInput() = default;
  ImageInput(const ImageInput&) = delete;
  ImageInput& operator=(const ImageInput&) = delete;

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
  // The bytes as read into memory, null where they are mapped (a PNG
  // image's bytes are always read).
  const std::vector<unsigned char>* readBytes() const {
    return mapped_.data() != nullptr ? nullptr : &read_;
  }
  // The limit openImage was given, for the readers.
  uint64_t maxPixels() const { return maxPixels_; }
  // Gives the bytes back (after the image is read, or its rows copied).
  void release();

 private:
  friend bool openImage(const std::string&, uint64_t, ImageInput*, std::string*);
  friend bool takeImage(std::vector<unsigned char>, uint64_t, ImageInput*, std::string*);
  // openImage's two ways in: a regular file of `size` bytes, read from its
  // start, and anything else (a pipe, a terminal, a device).
  bool readFile(FILE* f, uint64_t size, std::string* why);
  bool readPipe(FILE* f, std::string* why);
  // Tells the kind from the bytes and, for PNM, reads and checks the header.
  bool settle(std::string* why);
  ImageKind kind_ = ImageKind::kPng;
  PnmHeader pnm_;
  bool headerRead_ = false;  // pnm_ read (from a pipe's first bytes) and its size allowed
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
};

// Opens an image file (or standard input, "-") as *input. Its kind is told
// from its first bytes; a PNM image's header is read before its data, the
// image refused when it has more than maxPixels pixels or would need more
// memory to encode than the machine has (sizeOk), and its data refused when
// the file holds fewer bytes than the header gives. Nothing of the size the
// header claims is allocated before the bytes are there: a regular file is
// mapped, a pipe read in blocks that grow as its data arrive, up to the end
// of a binary image's data. The path is opened once. False with words in
// *why (the system's reason the file cannot be opened, "is a directory",
// "cannot be read: ...",
// "not a PNG, PNM or PAM image", "is a Sun raster file already ...", "PNM
// header is broken", "image data end early", the size's words).
bool openImage(const std::string& path, uint64_t maxPixels, ImageInput* input, std::string* why);

// As openImage, for an image already in memory: *input takes over `data`.
bool takeImage(std::vector<unsigned char> data, uint64_t maxPixels, ImageInput* input,
               std::string* why);

// Reads the image of *input into *image, every pixel as 8-bit red, green
// and blue. False with words in *why: those of openImage, a PNG's own, and
// for PNM "image data end early" and "sample N is above the maxval M" (a
// sample above its maxval is refused, as netpbm refuses it).
bool readImage(const ImageInput& input, Image* image, std::string* why);

// Reads a PNG, PNM (P1 to P6) or PAM (P7) image from `data`, by its first
// bytes: openImage's checks, then readImage. Images of more than maxPixels
// pixels are refused, before any pixel is allocated, with words that name
// the limit.
bool readImage(const std::vector<unsigned char>& data, Image* image, std::string* why,
               uint64_t maxPixels = kDefaultMaxPixels);

enum class OutputFormat { kUnknown, kPng, kPbm, kPgm, kPpm, kPnm, kPam };

// The format named by a --format word ("png", "pbm", "pgm", "ppm", "pnm",
// "pam"), or by an output file's extension.
OutputFormat formatFromWord(const std::string& word);
OutputFormat formatFromName(const std::string& path);

// A row sink that writes the loaded image to an open file as it arrives.
//   png  indexed PNG for colour palettes, grey for grey palettes and 1-bit
//        black and white, RGB for 24 and 32 bits
//   pnm  PBM, PGM or PPM, whichever holds the image exactly
//   pbm, pgm, ppm  that format; colours are made grey (luminance) for PGM,
//        and black or white (luminance below half is black) for PBM
//   pam  BLACKANDWHITE, GRAYSCALE or RGB, whichever holds it exactly
// With padAlpha a 32-bit image's pad byte (where the layout reads it) goes
// out as alpha: PNG RGBA, PAM RGB_ALPHA; PBM, PGM and PPM have no place for
// it and drop it, and other depths have no pad byte.
// error() tells what went wrong: "cannot write the output: " and the
// system's reason, ...
class ImageWriter : public refhost::RowSink {
 public:
  virtual bool finish() = 0;  // after the last row; false on a write error
  virtual const std::string& error() const = 0;
};

// A writer for `format` to `out` (which it does not close), or null for a
// format this build cannot write (PNG where the build has none).
// pngLevel is the zlib level of a PNG (0 to 9), or -1 for the writer's
// choice.
std::unique_ptr<ImageWriter> makeWriter(OutputFormat format, FILE* out, int pngLevel = -1,
                                        bool padAlpha = false);

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_IMAGE_IO_H
