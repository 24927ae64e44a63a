// SPDX-License-Identifier: MIT
#include "tool/platform/file_ops.h"

#include <errno.h>

#include "tool/platform/file_ops_system.h"

namespace rastool {

int64_t readSome(int fd, unsigned char* to, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const int64_t got = readOnce(fd, to + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? int64_t{done} : -1;
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

bool writeAll(int fd, const unsigned char* data, size_t n) {
  while (n > 0) {
    const int64_t wrote = writeOnce(fd, data, n);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote == 0) errno = ENOSPC;  // a write that takes nothing: no room
    if (wrote <= 0) return false;
    data += wrote;
    n -= static_cast<size_t>(wrote);
  }
  return true;
}

bool stillTheFile(const std::string& name, const uint64_t identity[4]) {
  // Nothing was known of the file when it was opened: nothing to hold it to.
  if ((identity[0] | identity[1] | identity[2] | identity[3]) == 0) return true;
  if (isPinnedName(name)) return true;
  uint64_t now[4] = {};
  if (!identityAtName(name, now)) return false;
  for (int i = 0; i < 4; ++i)
    if (now[i] != identity[i]) return false;
  return true;
}

}  // namespace rastool
