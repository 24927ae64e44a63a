// SPDX-License-Identifier: MIT
// PNM (P1 to P6) and PAM (P7): the header, reading any of them, and the
// writer of PBM, PGM, PPM, PNM and PAM.
#ifndef RASFLT_TOOL_IMAGES_PNM_H
#define RASFLT_TOOL_IMAGES_PNM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "tool/images/image.h"

namespace rastool {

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

// The most bytes an image with `header` (whose size sizeOk allowed) may
// take, header included: binary data, the bytes they take; plain data, a
// sample's digits and kPlainSampleSpace bytes of white space around each.
// No read of a PNM stream goes further.
uint64_t pnmMostBytes(const PnmHeader& header);
constexpr uint64_t kPlainSampleSpace = 4;

// Reads the image whose header parsePnmHeader read from data[0 .. size),
// as readImage (image_io.h) does.
bool readPnm(const unsigned char* data, size_t size, const PnmHeader& header, Image* image,
             std::string* why);

// The writer of PBM, PGM, PPM, PNM and PAM for makeWriter.
std::unique_ptr<ImageWriter> makePnmWriter(OutputFormat format, FILE* out, bool padAlpha);

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_PNM_H
