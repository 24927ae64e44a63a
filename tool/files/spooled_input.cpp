#include "tool/files/spooled_input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <new>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "raster/header.h"
#include "raster/rows.h"

namespace rastool {
namespace {

#if defined(_WIN32)
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif

// What a spool of bytes that are no raster file keeps.
constexpr uint64_t kHeadOnly = 4096;

std::string reason() { return strerror(errno); }

long long readSome(int fd, unsigned char* data, size_t n) {
#if defined(_WIN32)
  return _read(fd, data, static_cast<unsigned>(n));
#else
  return read(fd, data, n);
#endif
}

long long writeSome(int fd, const unsigned char* data, size_t n) {
#if defined(_WIN32)
  return _write(fd, data, static_cast<unsigned>(n));
#else
  return write(fd, data, n);
#endif
}

int closeFd(int fd) {
#if defined(_WIN32)
  return _close(fd);
#else
  return close(fd);
#endif
}

// Reads until `n` bytes or the end; the bytes read, or -1.
long long readFull(int fd, unsigned char* data, size_t n) {
  size_t held = 0;
  while (held < n) {
    const long long got = readSome(fd, data + held, n - held);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    held += static_cast<size_t>(got);
  }
  return static_cast<long long>(held);
}

bool writeAll(int fd, const unsigned char* data, size_t n) {
  while (n > 0) {
    const long long wrote = writeSome(fd, data, n);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    data += wrote;
    n -= static_cast<size_t>(wrote);
  }
  return true;
}

// Copies at most spoolLimit() bytes of `in` into `out`. False with words in
// *why.
bool spool(int in, int out, uint64_t maxPixels, bool* cut, std::string* why) {
  std::unique_ptr<unsigned char[]> owned(new (std::nothrow) unsigned char[1 << 20]);
  unsigned char small[65536];
  unsigned char* buffer = owned != nullptr ? owned.get() : small;
  const size_t room = owned != nullptr ? size_t{1} << 20 : sizeof small;
  long long got = readFull(in, buffer, rasflt::kHeaderSize);
  if (got < 0) return *why = "cannot be read: " + reason(), false;
  uint64_t left = spoolLimit(buffer, static_cast<size_t>(got), maxPixels);
  while (got > 0) {
    if (!writeAll(out, buffer, static_cast<size_t>(got))) {
      return *why = "cannot spool the input: " + reason(), false;
    }
    left -= static_cast<uint64_t>(got);
    if (left == 0) break;
    got = readFull(in, buffer, left < room ? static_cast<size_t>(left) : room);
    if (got < 0) return *why = "cannot be read: " + reason(), false;
  }
  if (left == 0) {
    unsigned char more;
    *cut = readFull(in, &more, 1) > 0;
  }
  return true;
}

}  // namespace

uint64_t spoolLimit(const unsigned char* head, size_t held, uint64_t maxPixels) {
  if (held < rasflt::kHeaderSize || !rasflt::hasMagic(head)) return kHeadOnly;
  const rasflt::RasterHeader header = rasflt::readHeader(head);
  // Every field is 16 bits: no product below passes 2^53.
  uint64_t rows = header.height;
  if (header.width > 0 && uint64_t{header.width} * rows > maxPixels) {
    rows = maxPixels / header.width > 0 ? maxPixels / header.width : 1;
  }
  uint64_t data = rasflt::rowStrideFor(static_cast<int32_t>(header.depth), header.width) * rows;
  if (header.type == rasflt::kTypeByteEncoded) data *= 2;
  return rasflt::kHeaderSize + uint64_t{header.mapLength} + data;
}

std::string inputProblem(const std::string& name, InputKind* kind) {
  InputKind found = InputKind::kUnreadable;
  if (kind == nullptr) kind = &found;
  *kind = InputKind::kUnreadable;
  struct stat facts;
  if (name != "-" && stat(name.c_str(), &facts) != 0) return reason();
  if (name != "-" && S_ISDIR(facts.st_mode)) {
    *kind = InputKind::kFolder;
    return "is a directory";
  }
  if (name != "-" && S_ISREG(facts.st_mode)) {
    // A FIFO is left alone: opening it to look would take its writer.
    const int probe = ::open(name.c_str(), O_RDONLY | kBinary);
    if (probe < 0) return reason();
    (void)closeFd(probe);  // opened only to see that it opens
  }
  *kind = InputKind::kReadable;
  return std::string();
}

bool SpooledInput::open(const std::string& name, std::string* why, uint64_t maxPixels) {
  name_ = name;
  cut_ = false;
  spool_.remove();
  int in = 0;
  const bool named = name != "-";
  if (named) {
    struct stat facts;
    if (stat(name.c_str(), &facts) != 0) return *why = reason(), false;
    if (S_ISDIR(facts.st_mode)) return *why = "is a directory", false;
    if (S_ISREG(facts.st_mode)) {
      *why = inputProblem(name);
      return why->empty();
    }
    in = ::open(name.c_str(), O_RDONLY | kBinary);
    if (in < 0) return *why = reason(), false;
  } else {
#if defined(_WIN32)
    _setmode(0, _O_BINARY);
#endif
  }
  bool ok = spool_.createPrivate(why);
  if (ok) {
    const int out = ::open(spool_.path().c_str(), O_WRONLY | O_TRUNC | kBinary);
    if (out < 0) {
      *why = "cannot spool the input: " + reason();
      ok = false;
    } else {
      ok = spool(in, out, maxPixels, &cut_, why);
      if (closeFd(out) != 0 && ok) {
        *why = "cannot spool the input: " + reason();
        ok = false;
      }
    }
  }
  if (named) (void)closeFd(in);  // read to the end that counts
  if (!ok) spool_.remove();
  return ok;
}

}  // namespace rastool
