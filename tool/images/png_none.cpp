// SPDX-License-Identifier: MIT
// PNG where the build has none (no libpng found): refused with words.
#include "tool/images/image_formats.h"

namespace rastool {

bool readPng(const std::vector<unsigned char>&, Image*, uint64_t, std::string* why) {
  *why = "PNG is not supported in this build (PNM and PAM only)";
  return false;
}

std::unique_ptr<ImageWriter> makePngWriter(OutputFormat, FILE*, int, bool) { return nullptr; }

}  // namespace rastool
