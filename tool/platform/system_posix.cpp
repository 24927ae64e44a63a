#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool/platform/system.h"

namespace rastool {
namespace {

// False, with errno set to `error`.
bool failWith(int error) {
  errno = error;
  return false;
}

}  // namespace

bool isWindowsBuild() { return false; }

int cpusAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

bool isTerminal(FILE* f) { return isatty(fileno(f)) != 0; }

void setBinary(FILE*) {}

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

std::string temporaryFolder() {
  const char* tmpdir = getenv("TMPDIR");
  std::string folder = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

int binaryOpenFlag() { return 0; }

bool writeAll(int fd, const unsigned char* data, size_t n) {
  while (n > 0) {
    const ssize_t wrote = write(fd, data, n);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    n -= static_cast<size_t>(wrote);
  }
  return true;
}

bool closeFile(int fd) { return close(fd) == 0; }

bool truncateFile(int fd, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX)) return failWith(EFBIG);
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

LinkState readSymbolicLink(const std::string& path, std::string* target) {
  struct stat facts;
  if (lstat(path.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) return LinkState::kNotALink;
  char link[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
  if (n < 0) return LinkState::kUnreadable;
  target->assign(link, static_cast<size_t>(n));
  return LinkState::kLink;
}

bool realName(const std::string& path, std::string* out) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  *out = resolved;
  free(resolved);
  return true;
}

void keepOwnerAndMode(const std::string& path, long owner, long group, unsigned mode) {
  // Each kept where the user may; a private file still holds the output.
  (void)chown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group));
  (void)chmod(path.c_str(), static_cast<mode_t>(mode));
}

void giveNewFileMode(const std::string& path) {
  const mode_t mask = umask(0);
  umask(mask);
  (void)chmod(path.c_str(), 0666 & ~mask);  // a private file still holds it
}

bool replaceFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

void pause(int milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

}  // namespace rastool
