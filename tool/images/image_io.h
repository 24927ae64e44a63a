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

namespace rastool {

// Whether this build reads and writes PNG (read by libpng on Linux, by
// stb_image on Windows; written over zlib on both).
bool havePng();

// The most pixels an image may have unless asked otherwise: 2^28 pixels
// take 768 MiB as RGB.
constexpr int kDefaultMaxPixelsPower = 28;
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << kDefaultMaxPixelsPower;

// An image read for encoding: 8-bit red, green and blue samples. Alpha is
// dropped; samples of more than 8 bits are scaled to 8, rounded to
// nearest, alike from PNG and PNM.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<refhost::Rgb> pixels;  // width x height, top row first
};

// Reads a PNG, PNM (P1 to P6) or PAM (P7) image from `data`, by its first
// bytes. False with words in *why ("not a PNG, PNM or PAM image", "PNM header
// is broken", "image data end early").
// Images of more than maxPixels pixels are refused, before any pixel is
// allocated, with words that name the limit.
bool readImage(const std::vector<unsigned char>& data, Image* image, std::string* why,
               uint64_t maxPixels = kDefaultMaxPixels);

// Reads an image file (or standard input, "-") for readImage into *data:
// its kind is told from its first bytes before anything else is read, and
// a binary PNM image (P4, P5, P6) is read only as far as its header says it
// holds. An image whose header gives more than maxPixels pixels, or whose
// encoding would need more memory than the machine has, is refused before
// its data are read. False with words in *why.
bool readImageFile(const std::string& path, uint64_t maxPixels, std::vector<unsigned char>* data,
                   std::string* why);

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
