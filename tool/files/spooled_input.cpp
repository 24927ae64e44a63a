// SPDX-License-Identifier: MIT
// Inputs spooled into a private temporary file, and the spool's bound.
#include "tool/files/spooled_input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <new>

#include "raster/header.h"
#include "raster/rows.h"
#include "tool/platform/failure.h"
#include "tool/platform/file_ops.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

// What a spool of bytes that are no raster file keeps.
constexpr uint64_t kHeadOnly = 4096;

// The spool's buffer, and the smaller one it makes do with when that
// cannot be had.
constexpr uint32_t kSpoolBlock = uint32_t{1} << 20;
constexpr uint32_t kSmallBlock = 65536;

std::string reason() { return strerror(errno); }

// Copies at most spoolLimit() bytes of `in` into `out`. False with words in
// *why.
bool spool(int in, int out, uint64_t maxPixels, bool* cut, std::string* why) {
  std::unique_ptr<unsigned char[]> owned(new (std::nothrow) unsigned char[kSpoolBlock]);
  unsigned char small[kSmallBlock];
  unsigned char* buffer = owned != nullptr ? owned.get() : small;
  const uint32_t room = owned != nullptr ? kSpoolBlock : kSmallBlock;
  int64_t got = readSome(in, buffer, rasflt::kHeaderSize);
  if (got < 0) return failWith(why, "cannot be read: " + reason());
  uint64_t left = spoolLimit(buffer, static_cast<size_t>(got), maxPixels);
  while (got > 0) {
    if (!writeAll(out, buffer, static_cast<size_t>(got))) {
      return failWith(why, "cannot spool the input: " + reason());
    }
    left -= static_cast<uint64_t>(got);
    if (left == 0) break;
    got = readSome(in, buffer, left < room ? static_cast<uint32_t>(left) : room);
    if (got < 0) return failWith(why, "cannot be read: " + reason());
  }
  if (left == 0) {
    unsigned char more;
    *cut = readSome(in, &more, 1) > 0;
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
    const int probe = openFile(name, O_RDONLY);
    if (probe < 0) return reason();
    (void)closeFile(probe);  // opened only to see that it opens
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
    if (stat(name.c_str(), &facts) != 0) return failWith(why, reason());
    if (S_ISDIR(facts.st_mode)) return failWith(why, "is a directory");
    if (S_ISREG(facts.st_mode)) {
      *why = inputProblem(name);
      return why->empty();
    }
    in = openFile(name, O_RDONLY);
    if (in < 0) return failWith(why, reason());
  } else {
    setBinary(stdin);
  }
  bool ok = spool_.makePrivate("input", why);
  if (ok) {
    const int out = openFile(spool_.path(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (out < 0) {
      *why = "cannot spool the input: " + reason();
      ok = false;
    } else {
      ok = spool(in, out, maxPixels, &cut_, why);
      if (!closeFile(out) && ok) {
        *why = "cannot spool the input: " + reason();
        ok = false;
      }
    }
  }
  if (named) (void)closeFile(in);  // read to the end that counts
  if (!ok) spool_.remove();
  return ok;
}

}  // namespace rastool
