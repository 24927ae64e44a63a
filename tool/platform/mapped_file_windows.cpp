// SPDX-License-Identifier: MIT
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tool/platform/mapped_file.h"

namespace rastool {

// Holds the whole file in one malloc block: place fills it by reading until n bytes have arrived,
// and unplace frees it. The block is handed over only when full; each failure frees it and leaves
// words in *why.
const unsigned char* MappedFile::place(int fd, size_t n, std::string* why) {
  unsigned char* bytes = static_cast<unsigned char*>(malloc(n));
  if (bytes == nullptr) {
    *why = "not enough memory to read the file";
    return nullptr;
  }
  size_t held = 0;
  if (_lseeki64(fd, 0, SEEK_SET) != 0) {
    *why = std::string("cannot be read: ") + strerror(errno);
    free(bytes);
    return nullptr;
  }
  while (held < n) {
    // _read reports its count as an int, so one call asks for at most 1 GiB: 2.5 GiB arrive as 1,
    // 1 and 0.5 GiB.
    const size_t ask = n - held < (size_t{1} << 30) ? n - held : (size_t{1} << 30);
    const int got = _read(fd, bytes + held, static_cast<unsigned>(ask));
    if (got <= 0) {
      *why = got == 0 ? "cannot be read: the file became shorter"
                      : std::string("cannot be read: ") + strerror(errno);
      free(bytes);
      return nullptr;
    }
    held += static_cast<size_t>(got);
  }
  return bytes;
}

void MappedFile::unplace(const unsigned char* data, size_t) {
  free(const_cast<unsigned char*>(data));
}

// The bytes were read, not mapped: nothing to give back before the end.
void MappedFile::doneBefore(size_t) {}

}  // namespace rastool
