#include "tool/images/image_io.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "raster/header.h"
#include "tool/images/image_formats.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

namespace {

// Bytes an encode holds for each pixel at most: the RGB image, the indices,
// the bitmap at 32 bits, and a byte-encoded file's copy and stream.
constexpr uint64_t kEncodeBytesPerPixel = 3 + 1 + 4 + 12;

// The size of the regular file `f`, 0 for anything else.
uint64_t fileSize(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::string sizeWords(uint32_t width, uint32_t height) {
  return "image is " + std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

bool sizeOk(uint32_t width, uint32_t height, uint64_t maxPixels, std::string* why) {
  if (width == 0 || height == 0) return *why = "image has no pixels", false;
  if (width > static_cast<uint32_t>(refhost::kMaxDimension) ||
      height > static_cast<uint32_t>(refhost::kMaxDimension)) {
    *why = sizeWords(width, height) + ", larger than a Sun raster file holds (65535 x 65535)";
    return false;
  }
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  if (pixels > maxPixels) {
    *why = sizeWords(width, height) + ", more pixels than this tool converts (" +
           (maxPixels == kDefaultMaxPixels ? "2^" + std::to_string(kDefaultMaxPixelsPower)
                                           : "--max-pixels " + std::to_string(maxPixels)) +
           ")";
    return false;
  }
  const uint64_t memory = physicalMemory();
  const uint64_t need = pixels * kEncodeBytesPerPixel;
  if (memory != 0 && need > memory) {
    *why = sizeWords(width, height) + ", needing about " + std::to_string(need >> 20) +
           " MiB to encode, more than this machine's memory (" + std::to_string(memory >> 20) +
           " MiB)";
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

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// What the first bytes of an image say it is.
enum class Magic { kPng, kPnm, kRaster, kOther };

Magic magicOf(const unsigned char* data, size_t size) {
  if (size >= 8 && memcmp(data, kPngSignature, 8) == 0) return Magic::kPng;
  if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return Magic::kPnm;
  if (size >= 4 && rasflt::hasMagic(data)) return Magic::kRaster;
  return Magic::kOther;
}

bool wrongMagic(Magic magic, std::string* why) {
  if (magic == Magic::kRaster) {
    *why = "is a Sun raster file already (give a PNG, PNM or PAM image)";
    return true;
  }
  if (magic == Magic::kOther) {
    *why = "not a PNG, PNM or PAM image";
    return true;
  }
  return false;
}

bool readImageFile(const std::string& path, uint64_t maxPixels, std::vector<unsigned char>* data,
                   std::string* why) {
  FILE* f = stdin;
  if (path != "-") {
    f = fopen(path.c_str(), "rb");
    if (f == nullptr) return *why = std::string("cannot be read: ") + strerror(errno), false;
  } else {
    setBinary(stdin);
  }
  // The first bytes: enough for a PNG signature or a PNM header.
  constexpr size_t kHead = 4096;
  data->resize(kHead);
  size_t held = fread(data->data(), 1, kHead, f);
  bool ok = !ferror(f);
  const Magic magic = magicOf(data->data(), held);
  uint32_t width = 0, height = 0;
  uint64_t total = 0;
  if (ok && wrongMagic(magic, why)) {
    ok = false;
  } else if (ok && magic == Magic::kPnm &&
             rawPnmExtent(data->data(), held, &width, &height, &total)) {
    // A binary PNM image: its header gives the bytes to read.
    ok = sizeOk(width, height, maxPixels, why);
    if (ok && total > held) {
      data->resize(static_cast<size_t>(total));
      held += fread(data->data() + held, 1, static_cast<size_t>(total) - held, f);
    }
    if (held > total) held = static_cast<size_t>(total);
  } else if (ok) {
    // Others to the end: a file in one piece of its size, a pipe in blocks
    // that double.
    const uint64_t size = fileSize(f);
    if (size > held && size <= SIZE_MAX / 2) {
      data->resize(static_cast<size_t>(size));
      held += fread(data->data() + held, 1, data->size() - held, f);
    }
    while (!feof(f) && !ferror(f)) {
      if (held == data->size()) {
        // Full: grown only when there is more to read.
        unsigned char more;
        if (fread(&more, 1, 1, f) != 1) break;
        data->resize(2 * data->size());
        (*data)[held++] = more;
      }
      held += fread(data->data() + held, 1, data->size() - held, f);
    }
  }
  if (ferror(f)) {  // also a failure of the first read
    *why = std::string("cannot be read: ") + strerror(errno);
    ok = false;
  }
  if (f != stdin) fclose(f);
  data->resize(held);
  return ok;
}

bool readImage(const std::vector<unsigned char>& data, Image* image, std::string* why,
               uint64_t maxPixels) {
  const Magic magic = magicOf(data.data(), data.size());
  if (magic == Magic::kPng) return readPng(data, image, maxPixels, why);
  if (magic == Magic::kPnm) return readPnm(data, image, maxPixels, why);
  wrongMagic(magic, why);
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
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return OutputFormat::kUnknown;
  }
  return formatFromWord(path.substr(dot + 1));
}

std::unique_ptr<ImageWriter> makeWriter(OutputFormat format, FILE* out, int pngLevel,
                                        bool padAlpha) {
  switch (format) {
    case OutputFormat::kUnknown: return nullptr;
    case OutputFormat::kPng: return makePngWriter(format, out, pngLevel, padAlpha);
    default: return makePnmWriter(format, out, padAlpha);
  }
}

}  // namespace rastool
