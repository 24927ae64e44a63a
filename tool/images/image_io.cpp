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
// arrived. *more tells whether it stopped at the limit with bytes behind
// it. False with the system's words in *why.
bool readStream(FILE* f, uint64_t limit, std::vector<unsigned char>* data, bool* more,
                std::string* why) {
  constexpr size_t kFirstBlock = size_t{64} << 10;
  size_t held = data->size();
  while (held < limit && !feof(f) && !ferror(f)) {
    if (held == data->size()) {
      size_t grown = data->size() < kFirstBlock ? kFirstBlock : 2 * data->size();
      if (grown < data->size() || grown > SIZE_MAX / 2)
        return failWith(why, "cannot be read: larger than this program can address");
      if (grown > limit) grown = static_cast<size_t>(limit);
      data->resize(grown);
    }
    held += fread(data->data() + held, 1, data->size() - held, f);
  }
  data->resize(held);
  if (ferror(f)) return failWith(why, std::string("cannot be read: ") + strerror(errno));
  *more = false;
  if (held == limit && !feof(f)) {
    const int next = fgetc(f);
    if (ferror(f)) return failWith(why, std::string("cannot be read: ") + strerror(errno));
    *more = next != EOF && ungetc(next, f) != EOF;
  }
  return true;
}

// The first bytes of a stream: enough for a PNG signature and header, or
// most PNM headers; a PNM header of more comments may take up to
// kPnmHeaderMost.
constexpr size_t kHead = 4096;
constexpr size_t kPnmHeaderMost = size_t{64} << 10;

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

void ImageInput::endWatch() {
  if (watched_ == nullptr) return;
  changed_ = !unchangedSince(opened_, identityOfDescriptor(fileno(watched_)));
  if (watched_ != stdin) fclose(watched_);  // read only: nothing to lose
  watched_ = nullptr;
}

void ImageInput::release() {
  endWatch();
  mapped_.release();
  std::vector<unsigned char>().swap(read_);
}

void ImageInput::reset(uint64_t maxPixels) {
  release();
  changed_ = false;
  headerRead_ = false;
  readToLimit_ = false;
  maxPixels_ = maxPixels;
}

bool ImageInput::unchanged(std::string* why) const {
  const bool changed = watched_ != nullptr
                           ? !unchangedSince(opened_, identityOfDescriptor(fileno(watched_)))
                           : changed_;
  if (changed) *why = kChangedWhileRead;
  return !changed;
}

bool ImageInput::readFile(FILE* f, uint64_t size, std::string* why) {
  if (!settledIdentity(fileno(f), &opened_)) return failWith(why, kChangedWhileRead);
  watched_ = f;
#if defined(_WIN32)
  // Windows reads every input whole, as a stream bounded by its header.
  (void)size;
  const bool ok = readStreamed(f, why);
  endWatch();
  return ok && (!changed_ || failWith(why, kChangedWhileRead));
#else
  // Mapped: the file watched while its bytes are.
  return mapped_.map(fileno(f), size, why);
#endif
}

bool ImageInput::readStreamed(FILE* f, std::string* why) {
  // The first bytes tell what the image is and how large its header says it
  // is; nothing more is read of bytes that are no PNG or PNM image.
  bool more = false;
  if (!readStream(f, kHead, &read_, &more, why)) return false;
  uint64_t limit = read_.size();
  const Magic magic = magicOf(read_.data(), read_.size());
  if (magic == Magic::kPng && !pngStreamLimit(read_.data(), read_.size(), maxPixels_, &limit, why))
    return false;
  if (magic == Magic::kPnm) {
    std::string broken;
    bool parsed = parsePnmHeader(read_.data(), read_.size(), &pnm_, &broken);
    if (!parsed && more && readStream(f, kPnmHeaderMost, &read_, &more, why))
      parsed = parsePnmHeader(read_.data(), read_.size(), &pnm_, &broken);
    if (parsed) {
      if (!sizeOk(pnm_.width, pnm_.height, maxPixels_, why)) return false;
      headerRead_ = true;
      limit = pnmMostBytes(pnm_);
    }
  }
  if (limit > read_.size() && !readStream(f, limit, &read_, &more, why)) return false;
  readToLimit_ = more;
  return true;
}

bool openImage(const std::string& path, uint64_t maxPixels, ImageInput* input, std::string* why) {
  input->reset(maxPixels);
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
    ok = input->readStreamed(f, why);
  }
  if (f != stdin && input->watched_ != f) fclose(f);
  return ok && input->recognise(why);
}

bool takeImage(std::vector<unsigned char> data, uint64_t maxPixels, ImageInput* input,
               std::string* why) {
  input->reset(maxPixels);
  input->read_.swap(data);
  return input->recognise(why);
}

bool readImage(const ImageInput& input, Image* image, std::string* why) {
  const bool read = input.kind() == ImageKind::kPnm
                        ? readPnm(input.data(), input.size(), input.pnm(), image, why)
                        : readPng(input.data(), input.size(), image, input.maxPixels(), why);
  if (read || !input.readToLimit()) return read;
  *why = std::string(input.kind() == ImageKind::kPnm ? "plain PNM" : "PNG") +
         " data go on past the " + std::to_string(input.size()) +
         " bytes an image of its size can take; not read further";
  return false;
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
