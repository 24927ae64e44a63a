// SPDX-License-Identifier: MIT
// The image input read once, told by its first bytes, and the dispatch to
// the PNM and PNG readers and writers.
#include "tool/images/image_io.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "raster/header.h"
#include "tool/images/png.h"
#include "tool/images/pnm.h"
#include "tool/platform/failure.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// What the first bytes of an image say it is.
enum class Magic { kPng, kPnm, kRaster, kOther };

Magic magicOf(const unsigned char* data, size_t size) {
  if (size >= 8 && memcmp(data, kPngSignature, 8) == 0) return Magic::kPng;
  if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return Magic::kPnm;
  if (size >= 4 && rasflt::hasMagic(data)) return Magic::kRaster;
  return Magic::kOther;
}

// False with words in *why for bytes that are not an image to encode.
bool knownMagic(Magic magic, std::string* why) {
  if (magic == Magic::kRaster) {
    *why = "is a Sun raster file already (give a PNG, PNM or PAM image)";
    return false;
  }
  if (magic == Magic::kOther) {
    *why = "not a PNG, PNM or PAM image";
    return false;
  }
  return true;
}

// Reads `f` into *data until its end or until *data holds `limit` bytes,
// in blocks that double, so that what is held is never more than twice what
// arrived. False with the system's words in *why.
bool readStream(FILE* f, uint64_t limit, std::vector<unsigned char>* data, std::string* why) {
  constexpr size_t kFirstBlock = size_t{64} << 10;
  size_t held = data->size();
  while (held < limit && !feof(f) && !ferror(f)) {
    if (held == data->size()) {
      size_t grown = data->size() < kFirstBlock ? kFirstBlock : 2 * data->size();
      if (grown < data->size() || grown > SIZE_MAX / 2) return failWith(why, "image too large");
      if (grown > limit) grown = static_cast<size_t>(limit);
      data->resize(grown);
    }
    held += fread(data->data() + held, 1, data->size() - held, f);
  }
  data->resize(held);
  if (ferror(f)) return failWith(why, std::string("cannot be read: ") + strerror(errno));
  return true;
}

}  // namespace

bool ImageInput::recognise(std::string* why) {
  const Magic magic = magicOf(data(), size());
  if (!knownMagic(magic, why)) return false;
  kind_ = magic == Magic::kPng ? ImageKind::kPng : ImageKind::kPnm;
  if (kind_ == ImageKind::kPng) return true;
  if (!headerRead_ && !parsePnmHeader(data(), size(), &pnm_, why)) return false;
  if (!headerRead_ && !sizeOk(pnm_.width, pnm_.height, maxPixels_, why)) return false;
  headerRead_ = true;
  if (size() - pnm_.headerBytes < pnm_.dataBytes) return failWith(why, "image data end early");
  return true;
}

void ImageInput::release() {
  mapped_.release();
  std::vector<unsigned char>().swap(read_);
}

bool ImageInput::readFile(FILE* f, uint64_t size, std::string* why) {
  // Mapped, unless it is a PNG image: the PNG reader takes its bytes in a
  // buffer of its own, so they are read into one (a mapping beside it would
  // hold the file twice). Windows reads every input whole.
  unsigned char signature[8] = {};
  const size_t got = fread(signature, 1, sizeof signature, f);
#if !defined(_WIN32)
  if (magicOf(signature, got) != Magic::kPng) return mapped_.map(fileno(f), size, why);
#endif
  // The file's own size, not a claim: room for it at once.
  if (size <= SIZE_MAX / 2) read_.reserve(static_cast<size_t>(size));
  read_.assign(signature, signature + got);
  return readStream(f, size, &read_, why);
}

bool ImageInput::readPipe(FILE* f, std::string* why) {
  // The first bytes, enough for a PNG signature or most PNM headers; then a
  // binary PNM image as far as its header says it holds, anything else to
  // its end.
  constexpr size_t kHead = 4096;
  if (!readStream(f, kHead, &read_, why)) return false;
  uint64_t limit = UINT64_MAX;
  std::string ignored;
  if (magicOf(read_.data(), read_.size()) == Magic::kPnm &&
      parsePnmHeader(read_.data(), read_.size(), &pnm_, &ignored) && !pnm_.plain &&
      pnm_.kind != '7') {
    if (!sizeOk(pnm_.width, pnm_.height, maxPixels_, why)) return false;
    limit = pnm_.headerBytes + pnm_.dataBytes;
    headerRead_ = true;
  }
  return readStream(f, limit, &read_, why);
}

bool openImage(const std::string& path, uint64_t maxPixels, ImageInput* input, std::string* why) {
  input->release();
  input->headerRead_ = false;
  input->maxPixels_ = maxPixels;
  FILE* f = stdin;
  if (path != "-") {
    f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
      // Windows refuses to open a folder, as permission denied.
      const int error = errno;
      struct stat facts;
      const bool folder = stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
      *why = folder ? "is a directory" : strerror(error);
      return false;
    }
  } else {
    setBinary(stdin);
  }
  // A regular file read from its start is taken whole; anything else as it
  // comes.
  struct stat st;
  const int fd = fileno(f);
  const bool known = fstat(fd, &st) == 0;
  bool ok = false;
  if (known && S_ISDIR(st.st_mode)) {
    *why = "is a directory";
  } else if (known && S_ISREG(st.st_mode) && st.st_size >= 0 && ftell(f) == 0) {
    ok = input->readFile(f, static_cast<uint64_t>(st.st_size), why);
  } else {
    ok = input->readPipe(f, why);
  }
  if (f != stdin) fclose(f);
  return ok && input->recognise(why);
}

bool takeImage(std::vector<unsigned char> data, uint64_t maxPixels, ImageInput* input,
               std::string* why) {
  input->release();
  input->headerRead_ = false;
  input->maxPixels_ = maxPixels;
  input->read_.swap(data);
  return input->recognise(why);
}

bool readImage(const ImageInput& input, Image* image, std::string* why) {
  if (input.kind() == ImageKind::kPnm)
    return readPnm(input.data(), input.size(), input.pnm(), image, why);
  // The PNG reader takes its bytes as a vector, the one they were read into.
  if (input.readBytes() != nullptr)
    return readPng(*input.readBytes(), image, input.maxPixels(), why);
  const std::vector<unsigned char> png(input.data(), input.data() + input.size());
  return readPng(png, image, input.maxPixels(), why);
}

bool readImage(const std::vector<unsigned char>& data, Image* image, std::string* why,
               uint64_t maxPixels) {
  ImageInput input;
  return takeImage(data, maxPixels, &input, why) && readImage(input, image, why);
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
