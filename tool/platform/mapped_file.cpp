// SPDX-License-Identifier: MIT
#include "tool/platform/mapped_file.h"

#include <stdint.h>

namespace rastool {

bool MappedFile::map(int fd, uint64_t size, std::string* why) {
  // Any earlier mapping goes first, so the object can be used again, and an empty file succeeds
  // with no mapping at all.
  release();
  if (size == 0) return true;
  if (size > SIZE_MAX / 2) {
    *why = "cannot be read: larger than this program can address";
    return false;
  }
  const size_t n = static_cast<size_t>(size);
  data_ = place(fd, n, why);
  if (data_ == nullptr) return false;
  // Set only once place() has succeeded, since release() hands this size to unplace().
  size_ = n;
  done_ = 0;
  return true;
}

void MappedFile::release() {
  // Nothing is held, so a repeated call does nothing.
  if (data_ == nullptr) return;
  unplace(data_, size_);
  data_ = nullptr;
  size_ = 0;
  done_ = 0;
}

}  // namespace rastool
