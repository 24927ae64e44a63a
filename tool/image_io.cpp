/*
 * Picks the codec for an image, while the decoding and encoding happen elsewhere. Input is told by
 * its leading bytes alone, so a file's name never affects how it is read. Output goes the other
 * way: a word or a file name becomes an OutputFormat, which makeWriter turns into a writer. The
 * size check stands apart, since readImage hands the bytes on without knowing the dimensions.
 */
#include "tool/image_io.h"

#include <ctype.h>
#include <string.h>

#include "tool/image_formats.h"

namespace rastool {
namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Images beyond this many pixels are refused before anything is allocated:
// 2^28 pixels take 768 MiB as RGB, and a PNG that claims more may be a few
// bytes of deflate data that would unpack to gigabytes.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// *why is written only on refusal, and must not be null then.
bool sizeOk(uint32_t width, uint32_t height, std::string* why) {
  if (width == 0 || height == 0) return *why = "image has no pixels", false;
  if (width > static_cast<uint32_t>(refhost::kMaxDimension) ||
      height > static_cast<uint32_t>(refhost::kMaxDimension)) {
    *why = "image is " + std::to_string(width) + " x " + std::to_string(height) +
           ", larger than a Sun raster file holds (65535 x 65535)";
    return false;
  }
  // The limit itself passes: 16384 x 16384 is exactly 2^28, while 65535 x 4097 is refused though
  // each side fits.
  if (static_cast<uint64_t>(width) * height > kMaxPixels) {
    *why = "image is " + std::to_string(width) + " x " + std::to_string(height) +
           ", more pixels than this tool converts (2^28)";
    return false;
  }
  return true;
}

bool havePng() {
#if defined(RASFLT_HAVE_PNG)
  return true;
#else
  return false;
#endif
}

bool readImage(const std::vector<unsigned char>& data, Image* image, std::string* why) {
  static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length is tested first, so short or empty data never gets compared past its end.
  if (data.size() >= 8 && memcmp(data.data(), kPngSignature, 8) == 0) {
    return readPng(data, image, why);
  }
  if (data.size() >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') {
    return readPnm(data, image, why);
  }
  if (data.size() >= 4 && data[0] == 0x59 && data[1] == 0xA6 && data[2] == 0x6A &&
      data[3] == 0x95) {
    *why = "is a Sun raster file already (give a PNG, PNM or PAM image)";
    return false;
  }
  *why = "not a PNG, PNM or PAM image";
  return false;
}

OutputFormat formatFromWord(const std::string& word) {
  const std::string w = lower(word);
  if (w == "png") return OutputFormat::kPng;
  if (w == "pbm") return OutputFormat::kPbm;
  if (w == "pgm") return OutputFormat::kPgm;
  if (w == "ppm") return OutputFormat::kPpm;
  if (w == "pnm") return OutputFormat::kPnm;
  if (w == "pam") return OutputFormat::kPam;
  return OutputFormat::kUnknown;
}

OutputFormat formatFromName(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "out.d/image" has no extension, while
  // "out.d/image.PNG" gives "PNG", matched in any case.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return OutputFormat::kUnknown;
  }
  return formatFromWord(path.substr(dot + 1));
}

std::unique_ptr<ImageWriter> makeWriter(OutputFormat format, FILE* out) {
  switch (format) {
    case OutputFormat::kUnknown: return nullptr;
    case OutputFormat::kPng: return makePngWriter(format, out);
    // The PNM family shares one writer, which is told the format to separate them.
    default: return makePnmWriter(format, out);
  }
}

}  // namespace rastool
