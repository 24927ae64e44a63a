// SPDX-License-Identifier: MIT
// Inputs spooled into a private temporary file, and the spool's bound.
#include "tool/files/spooled_input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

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
bool spool(int in, int out, uint64_t maxPixels, std::string* why) {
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

bool SpooledInput::open(const std::string& name, std::string* why, uint64_t maxPixels) {
  spool_.remove();
  const bool named = name != "-";
  const int in = named ? openFile(name, O_RDONLY) : 0;
  if (in < 0) return failWith(why, reason());
  if (!named) setBinary(stdin);
  bool ok = spool_.makePrivate("input", why);
  if (ok) {
    const int out = openFile(spool_.path(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ok = out >= 0 && spool(in, out, maxPixels, why);
    if (out < 0 || (!closeFile(out) && ok))
      ok = failWith(why, "cannot spool the input: " + reason());
  }
  if (named) (void)closeFile(in);  // read to the end that counts
  if (!ok) spool_.remove();
  return ok;
}

}  // namespace rastool
