#include "tool/files/safe_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <new>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "tool/files/signals.h"

namespace rastool {
namespace {

#if defined(_WIN32)
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif

// Output goes to the file in writes of this size, each at an offset that is
// a multiple of it: large enough that the system calls cost nothing beside
// the copying, small enough to allocate on any system.
constexpr size_t kWriteSize = size_t{1} << 20;

std::string reason() { return strerror(errno); }

// Follows `path` through symbolic links to the file they name, which need
// not exist. False with words in *why for a loop.
bool followLinks(const std::string& path, std::string* out, std::string* why) {
  std::string at = path;
#if !defined(_WIN32)
  const auto folderOf = [](const std::string& p) {
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  };
  for (int depth = 0; depth < 40; ++depth) {
    struct stat facts;
    if (lstat(at.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) {
      *out = at;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
    if (n < 0) return *why = "cannot follow the link: " + reason(), false;
    link[n] = '\0';
    at = link[0] == '/' ? std::string(link) : folderOf(at) + link;
  }
  *why = "too many levels of symbolic links";
  return false;
#else
  (void)why;
  *out = at;
  return true;
#endif
}

// The name of the existing file `path` names, symbolic links resolved.
bool realName(const std::string& path, std::string* out, std::string* why) {
#if defined(_WIN32)
  (void)why;
  *out = path;
  return true;
#else
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return *why = reason(), false;
  *out = resolved;
  free(resolved);
  return true;
#endif
}

int closeFd(int fd) {
#if defined(_WIN32)
  return _close(fd);
#else
  return close(fd);
#endif
}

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

bool toStart(int fd) {
#if defined(_WIN32)
  return _lseeki64(fd, 0, SEEK_SET) == 0;
#else
  return lseek(fd, 0, SEEK_SET) == 0;
#endif
}

bool sizeOf(int fd, uint64_t* size) {
#if defined(_WIN32)
  struct _stati64 facts;
  if (_fstati64(fd, &facts) != 0) return false;
#else
  struct stat facts;
  if (fstat(fd, &facts) != 0) return false;
#endif
  *size = static_cast<uint64_t>(facts.st_size);
  return true;
}

bool writeAll(int fd, const unsigned char* data, size_t n) {
  while (n > 0) {
    const long long wrote = writeSome(fd, data, n);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;  // a write that takes nothing: no room
      return false;
    }
    data += wrote;
    n -= static_cast<size_t>(wrote);
  }
  return true;
}

// Copies the first `size` bytes of the file `from` to `to`: to its start
// for a file (`toFile`), else where it stands (a pipe, a device). False
// with words in *why; `what` names the destination in them.
bool copyBytes(int from, int to, bool toFile, uint64_t size, const char* what, std::string* why) {
  uint64_t done = 0;
#if defined(__linux__)
  // In the kernel, without a trip through this process, where both are
  // files the system can copy between.
  if (toFile) {
    off64_t in = 0, out = 0;
    while (done < size) {
      const uint64_t left = size - done;
      const ssize_t n =
          copy_file_range(from, &in, to, &out, left > (1u << 30) ? (1u << 30) : left, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && done == 0 &&
          (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        break;  // not between these two: by reads and writes below
      }
      if (n < 0) return *why = std::string("cannot write ") + what + ": " + reason(), false;
      if (n == 0) return *why = "the temporary file ended early", false;
      done += static_cast<uint64_t>(n);
    }
    if (done == size) return true;
  }
#endif
  if (!toStart(from) || (toFile && !toStart(to))) {
    return *why = std::string("cannot write ") + what + ": " + reason(), false;
  }
  std::unique_ptr<unsigned char[]> owned(new (std::nothrow) unsigned char[kWriteSize]);
  unsigned char small[65536];
  unsigned char* buffer = owned != nullptr ? owned.get() : small;
  const size_t room = owned != nullptr ? kWriteSize : sizeof small;
  while (done < size) {
    const uint64_t left = size - done;
    const long long got = readSome(from, buffer, left < room ? static_cast<size_t>(left) : room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return *why = "cannot read the temporary file: " + reason(), false;
    if (got == 0) return *why = "the temporary file ended early", false;
    if (!writeAll(to, buffer, static_cast<size_t>(got))) {
      return *why = std::string("cannot write ") + what + ": " + reason(), false;
    }
    done += static_cast<uint64_t>(got);
  }
  return true;
}

// A file opened for the length of a scope.
class OpenFile {
 public:
  OpenFile(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | kBinary)) {}
  ~OpenFile() {
    if (fd_ >= 0) (void)closeFd(fd_);  // read, or written and synced, already
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Standard output's buffer, for large writes: it lasts as long as the
// process, since stdout may be flushed as late as exit().
char stdoutBuffer[kWriteSize];
bool stdoutBuffered = false;

}  // namespace

bool SafeOutput::openStream(std::string* why) {
  stream_ = fopen(temporary_.path().c_str(), "wb");
  if (stream_ == nullptr) return *why = "cannot open the temporary file: " + reason(), false;
  buffer_.reset(new (std::nothrow) char[kWriteSize]);
  // Without the buffer the stream keeps its own, smaller one.
  if (buffer_ != nullptr) (void)setvbuf(stream_, buffer_.get(), _IOFBF, kWriteSize);
  return true;
}

bool SafeOutput::begin(const std::string& target, bool byName, std::string* why) {
  abandon();
  if (target == "-") {
    mode_ = Mode::kStdout;
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (!byName) {
      stream_ = stdout;
      if (!stdoutBuffered) {
        // Only before anything is written to it; it fails harmlessly after.
        stdoutBuffered = setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer) == 0;
      }
      return true;
    }
    spooled_ = true;
    return temporary_.createPrivate(why);
  }
  // stat() follows every link as the kernel does (also the ones in /proc);
  // only the file to be replaced needs its own name.
  struct stat facts;
  const bool exists = stat(target.c_str(), &facts) == 0;
  if (!exists && errno != ENOENT) return *why = reason(), false;
  target_ = target;
  if (exists && S_ISDIR(facts.st_mode)) return *why = "is a directory", false;
  if (!exists) {
    if (!followLinks(target, &target_, why)) return false;
    mode_ = Mode::kReplace;
    if (!temporary_.createBeside(target_, why))
      return *why = "cannot create the file: " + reason(), false;
    return byName || openStream(why);
  }
  if (S_ISREG(facts.st_mode)) {
    if (facts.st_nlink == 1) {
      if (!realName(target, &target_, why)) return false;
      mode_ = Mode::kReplace;
      hadFile_ = true;
      oldMode_ = static_cast<unsigned>(facts.st_mode & 07777);
      owner_ = static_cast<long>(facts.st_uid);
      group_ = static_cast<long>(facts.st_gid);
      if (temporary_.createBeside(target_, why)) return byName || openStream(why);
      // A folder that takes no new file: the file may still be written.
      if (errno != EACCES && errno != EPERM) return false;
      hadFile_ = false;
    }
    mode_ = Mode::kCopyIn;
    // Read as well as written: its old contents are kept until the new
    // ones are in.
    fd_ = ::open(target_.c_str(), O_RDWR | kBinary);
    if (fd_ < 0) {
      const int error = errno;
      const int probe = ::open(target_.c_str(), O_WRONLY | kBinary);
      if (probe >= 0) {
        (void)closeFd(probe);  // opened only to tell the two reasons apart
        errno = error;
        return *why = "cannot read its old contents to keep them: " + reason(), false;
      }
      return *why = "cannot open it for writing: " + reason(), false;
    }
    spooled_ = true;
    if (!temporary_.createPrivate(why)) return false;
    return byName || openStream(why);
  }
  // A device, a FIFO or a socket takes the output as it comes.
  mode_ = Mode::kInPlace;
  fd_ = ::open(target_.c_str(), O_WRONLY | kBinary);
  if (fd_ < 0) return *why = "cannot open it for writing: " + reason(), false;
  if (byName) {
    spooled_ = true;
    return temporary_.createPrivate(why);
  }
  stream_ = fdopen(fd_, "wb");
  if (stream_ == nullptr) return *why = reason(), false;
  fd_ = -1;
  return true;
}

bool SafeOutput::copyIn(std::string* why) {
#if defined(_WIN32)
  *why = "cannot be rewritten in place safely on this system; the file is unchanged";
  return false;
#else
  const std::string unchanged = "; the file is unchanged";
  why->clear();
  // One writer at a time: a second waits here for the first to finish.
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR)
      return *why = "cannot lock it against other writers: " + reason() + unchanged, false;
  }
  struct stat old;
  if (fstat(fd_, &old) != 0) return *why = reason() + unchanged, false;
  const uint64_t oldSize = static_cast<uint64_t>(old.st_size);
  OpenFile spool(temporary_.path(), O_RDONLY);
  uint64_t newSize = 0;
  if (spool.fd() < 0 || !sizeOf(spool.fd(), &newSize)) {
    return *why = "cannot read the temporary file: " + reason() + unchanged, false;
  }
#if defined(__linux__)
  // The disk space for the new contents, taken before a byte changes. A
  // file system without fallocate writes into the blocks the file has,
  // which is safe where the file is no larger and has no holes.
  if (newSize > 0 && fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newSize)) != 0) {
    const bool safeWithout = (errno == EOPNOTSUPP || errno == ENOSYS) && newSize <= oldSize &&
                             static_cast<uint64_t>(old.st_blocks) * 512 >= oldSize;
    if (!safeWithout)
      return *why = "cannot reserve room for the new contents: " + reason() + unchanged, false;
  }
#else
  if (newSize > oldSize)
    return *why = "cannot reserve room for the new contents" + unchanged, false;
#endif
  TemporaryFile kept;
  if (!kept.createPrivate(why))
    return *why = "cannot keep a copy of the old contents: " + *why + unchanged, false;
  {
    OpenFile copy(kept.path(), O_RDWR);
    // Not synced: the copy serves this process only, and the page cache
    // holds it for as long as that runs.
    if (copy.fd() < 0 || !copyBytes(fd_, copy.fd(), true, oldSize, "the copy", why)) {
      if (copy.fd() < 0 || why->empty()) *why = reason();
      return *why = "cannot keep a copy of the old contents: " + *why + unchanged, false;
    }
  }
  OpenFile copy(kept.path(), O_RDONLY);
  if (copy.fd() < 0)
    return *why = "cannot keep a copy of the old contents: " + reason() + unchanged, false;

  SignalsHeld held;
  if (copyBytes(spool.fd(), fd_, true, newSize, "the output", why) &&
      (newSize >= oldSize || ftruncate(fd_, static_cast<off_t>(newSize)) == 0) && fsync(fd_) == 0) {
    return true;
  }
  if (why->empty()) *why = "cannot write the output: " + reason();
  std::string ignored;
  const bool restored = copyBytes(copy.fd(), fd_, true, oldSize, "the output", &ignored) &&
                        ftruncate(fd_, static_cast<off_t>(oldSize)) == 0 && fsync(fd_) == 0;
  if (restored) {
    *why += "; the old contents are back";
  } else {
    *why += "; the old contents could not be put back and are kept in " + kept.path();
    kept.release();
  }
  return false;
#endif
}

bool SafeOutput::commit(std::string* why) {
  bool ok = true;
  if (stream_ != nullptr) {
    const bool flushed = stream_ == stdout ? fflush(stdout) == 0 : fclose(stream_) == 0;
    stream_ = nullptr;
    if (!flushed) {
      *why = "cannot write the output: " + reason();
      ok = false;
    }
  }
  buffer_.reset();
  if (ok && spooled_) {
    OpenFile spool(temporary_.path(), O_RDONLY);
    uint64_t size = 0;
    if (mode_ == Mode::kCopyIn) {
      ok = copyIn(why);
    } else if (spool.fd() < 0 || !sizeOf(spool.fd(), &size)) {
      *why = "cannot read the temporary file: " + reason();
      ok = false;
    } else if (mode_ == Mode::kStdout) {
      fflush(stdout);
      ok = copyBytes(spool.fd(), fileno(stdout), false, size, "the output", why);
    } else {
      ok = copyBytes(spool.fd(), fd_, false, size, "the output", why);
    }
  }
  if (fd_ >= 0) {
    // A file copied in was synced: closing it cannot lose what it holds.
    const bool closed = closeFd(fd_) == 0 || mode_ == Mode::kCopyIn;
    fd_ = -1;
    if (ok && !closed) {
      *why = "cannot write the output: " + reason();
      ok = false;
    }
  }
  if (ok && mode_ == Mode::kReplace) {
#if defined(_WIN32)
    if (hadFile_) (void)chmod(temporary_.path().c_str(), oldMode_);
    ok = MoveFileExA(temporary_.path().c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) {
      char words[256];
      const DWORD error = GetLastError();
      const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, words, sizeof words, nullptr);
      std::string said(words, n);
      while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.')) {
        said.pop_back();
      }
      *why = "cannot replace the file: " + (said.empty() ? "error " + std::to_string(error) : said);
    }
#else
    if (hadFile_) {
      // The owner first: a change of owner may clear the set-id bits.
      (void)chown(temporary_.path().c_str(), static_cast<uid_t>(owner_),
                  static_cast<gid_t>(group_));  // kept where the user may
      (void)chmod(temporary_.path().c_str(), static_cast<mode_t>(oldMode_));
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      (void)chmod(temporary_.path().c_str(), 0666 & ~mask);  // a private file still holds it
    }
    ok = rename(temporary_.path().c_str(), target_.c_str()) == 0;
    if (!ok) *why = "cannot replace the file: " + reason();
#endif
    if (ok) temporary_.release();
  }
  abandon();
  return ok;
}

void SafeOutput::abandon() {
  if (stream_ != nullptr && stream_ != stdout) fclose(stream_);
  stream_ = nullptr;
  buffer_.reset();
  if (fd_ >= 0) {
    (void)closeFd(fd_);  // nothing was written through it, or it is given up
    fd_ = -1;
  }
  temporary_.remove();
  spooled_ = false;
  hadFile_ = false;
  mode_ = Mode::kNone;
}

}  // namespace rastool
