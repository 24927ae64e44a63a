/*
 * Reserves a temporary name beside a target and later moves that file over it. begin() creates the
 * file but closes it at once, so the caller writes by reopening temporaryPath() and has to close
 * it before commit(). A non-empty temporary_ means there is a file to remove; commit() and
 * abandon() both leave it empty.
 */
#include "tool/atomic_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rastool {
namespace {

// Keeps the slash, so "out/a.ras" gives "out/" and a bare name gives an empty string, the current
// folder.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Drops the file of an earlier begin() first, so one object can be used again.
bool AtomicOutput::begin(const std::string& target, std::string* why) {
  abandon();
  target_ = target;
  const std::string stem = folderOf(target) + "." + nameOf(target) + ".tmp";
#if defined(_WIN32)
  // Only a name already taken leads to another attempt; any other error would repeat, so it ends
  // the loop.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, "%lu-%u", static_cast<unsigned long>(GetCurrentProcessId()),
             attempt);
    const std::string candidate = stem + suffix;
    const int fd =
        _open(candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      _close(fd);
      temporary_ = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
#else
  // mkstemp writes the name it chose over the six X's, so it needs a writable string.
  std::string pattern = stem + "XXXXXX";
  const int fd = mkstemp(&pattern[0]);
  if (fd >= 0) {
    close(fd);
    temporary_ = pattern;
    return true;
  }
#endif
  *why = std::string("cannot create a file beside it: ") + strerror(errno);
  return false;
}

bool AtomicOutput::commit(std::string* why) {
  if (temporary_.empty()) {
    *why = "nothing to commit";
    return false;
  }
#if defined(_WIN32)
  const bool renamed =
      MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!renamed) *why = "cannot replace the file";
#else
  // mkstemp made the file private; give it what a new file gets.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  umask(mask);
  (void)chmod(temporary_.c_str(), 0666 & ~mask);  // a private file still holds the image
  const bool renamed = rename(temporary_.c_str(), target_.c_str()) == 0;
  if (!renamed) *why = std::string("cannot replace the file: ") + strerror(errno);
#endif
  if (!renamed) {
    // Comes after the message is built, because removing the file may change errno.
    abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void AtomicOutput::abandon() {
  if (!temporary_.empty()) {
    (void)remove(temporary_.c_str());  // nothing more to do if it is gone already
    temporary_.clear();
  }
}

}  // namespace rastool
