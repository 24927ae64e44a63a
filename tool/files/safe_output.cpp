// SPDX-License-Identifier: MIT
#include "tool/files/safe_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <new>

#include "tool/files/signals.h"
#include "tool/platform/failure.h"
#include "tool/platform/file_ops.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

// Output goes to the file in writes of this size, each at an offset that is
// a multiple of it: large enough that the system calls cost nothing beside
// the copying, small enough to allocate on any system.
constexpr size_t kWriteSize = size_t{1} << 20;

std::string reason() { return strerror(errno); }

// Follows `path` through symbolic links to the file they name, which need
// not exist. False with words in *why for a loop.
bool followLinks(const std::string& path, std::string* out, std::string* why) {
  std::string at = path;
  const auto folderOf = [](const std::string& p) {
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  };
  for (int depth = 0; depth < 40; ++depth) {
    std::string link;
    const LinkState state = readSymbolicLink(at, &link);
    if (state == LinkState::kNotALink) {
      *out = at;
      return true;
    }
    if (state == LinkState::kUnreadable)
      return failWith(why, "cannot follow the link: " + reason());
    at = link[0] == '/' ? link : folderOf(at) + link;
  }
  return failWith(why, "too many levels of symbolic links");
}

// Copies the first `size` bytes of the file `from` to `to`: to its start
// for a file (`toFile`), else where it stands (a pipe, a device). False
// with words in *why; `what` names the destination in them.
bool copyBytes(int from, int to, bool toFile, uint64_t size, const char* what, std::string* why) {
  const std::string cannotWrite = std::string("cannot write ") + what + ": ";
  uint64_t done = 0;
  // In the system, without a trip through this process, where both are
  // files it can copy between.
  if (toFile) {
    uint64_t in = 0, out = 0;
    while (done < size) {
      const int64_t n = copyRange(from, &in, to, &out, size - done);
      if (n < 0 && done == 0 &&
          (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        break;  // not between these two: by reads and writes below
      }
      if (n < 0) return failWith(why, cannotWrite + reason());
      if (n == 0) return failWith(why, "the temporary file ended early");
      done += static_cast<uint64_t>(n);
    }
    if (done == size) return true;
  }
  if (!seekTo(from, 0) || (toFile && !seekTo(to, 0))) return failWith(why, cannotWrite + reason());
  std::unique_ptr<unsigned char[]> owned(new (std::nothrow) unsigned char[kWriteSize]);
  unsigned char small[65536];
  unsigned char* buffer = owned != nullptr ? owned.get() : small;
  const uint32_t room = static_cast<uint32_t>(owned != nullptr ? kWriteSize : sizeof small);
  while (done < size) {
    const uint64_t left = size - done;
    const int64_t got = readSome(from, buffer, left < room ? static_cast<uint32_t>(left) : room);
    if (got < 0) return failWith(why, "cannot read the temporary file: " + reason());
    if (got == 0) return failWith(why, "the temporary file ended early");
    if (!writeAll(to, buffer, static_cast<size_t>(got)))
      return failWith(why, cannotWrite + reason());
    done += static_cast<uint64_t>(got);
  }
  return true;
}

// A file opened for the length of a scope.
class OpenFile {
 public:
  OpenFile(const std::string& path, int flags) : fd_(openFile(path, flags)) {}
  ~OpenFile() {
    if (fd_ >= 0) (void)closeFile(fd_);  // read, or written and synced, already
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
  if (stream_ == nullptr) return failWith(why, "cannot open the temporary file: " + reason());
  buffer_.reset(new (std::nothrow) char[kWriteSize]);
  // Without the buffer the stream keeps its own, smaller one.
  if (buffer_ != nullptr) (void)setvbuf(stream_, buffer_.get(), _IOFBF, kWriteSize);
  return true;
}

bool SafeOutput::begin(const std::string& target, bool byName, std::string* why) {
  abandon();
  if (target == "-") {
    mode_ = Mode::kStdout;
    setBinary(stdout);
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
  if (!exists && errno != ENOENT) return failWith(why, reason());
  target_ = target;
  if (exists && S_ISDIR(facts.st_mode)) return failWith(why, "is a directory");
  if (!exists) {
    if (!followLinks(target, &target_, why)) return false;
    mode_ = Mode::kReplace;
    if (!temporary_.createBeside(target_, why))
      return failWith(why, "cannot create the file: " + reason());
    return byName || openStream(why);
  }
  if (S_ISREG(facts.st_mode)) {
    if (facts.st_nlink == 1) {
      if (!realName(target, &target_)) return failWith(why, reason());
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
    fd_ = openFile(target_, O_RDWR);
    if (fd_ < 0) {
      const int error = errno;
      const int probe = openFile(target_, O_WRONLY);
      if (probe >= 0) {
        (void)closeFile(probe);  // opened only to tell the two reasons apart
        errno = error;
        return failWith(why, "cannot read its old contents to keep them: " + reason());
      }
      return failWith(why, "cannot open it for writing: " + reason());
    }
    spooled_ = true;
    if (!temporary_.createPrivate(why)) return false;
    return byName || openStream(why);
  }
  // A device, a FIFO or a socket takes the output as it comes.
  mode_ = Mode::kInPlace;
  fd_ = openFile(target_, O_WRONLY);
  if (fd_ < 0) return failWith(why, "cannot open it for writing: " + reason());
  if (byName) {
    spooled_ = true;
    return temporary_.createPrivate(why);
  }
  stream_ = fdopen(fd_, "wb");
  if (stream_ == nullptr) return failWith(why, reason());
  fd_ = -1;
  return true;
}

bool SafeOutput::copyIn(std::string* why) {
  const std::string unchanged = "; the file is unchanged";
  why->clear();
  // One writer at a time: a second waits here for the first to finish.
  // Where the system has no lock for that, nothing else is safe either.
  if (!lockForWriting(fd_)) {
    if (errno == ENOSYS)
      return failWith(why, "cannot be rewritten in place safely on this system" + unchanged);
    return failWith(why, "cannot lock it against other writers: " + reason() + unchanged);
  }
  uint64_t oldSize = 0, oldOnDisk = 0;
  if (!sizeAndDiskOf(fd_, &oldSize, &oldOnDisk)) return failWith(why, reason() + unchanged);
  OpenFile spool(temporary_.path(), O_RDONLY);
  const int64_t newSize = spool.fd() < 0 ? -1 : sizeOf(spool.fd());
  if (newSize < 0) return failWith(why, "cannot read the temporary file: " + reason() + unchanged);
  const uint64_t newBytes = static_cast<uint64_t>(newSize);
  // The disk space for the new contents, taken before a byte changes. A
  // file system that cannot reserve it writes into the blocks the file
  // has, which is safe where the file is no larger and has no holes.
  if (newBytes > 0 && !reserveRoom(fd_, newBytes)) {
    const bool safeWithout =
        (errno == EOPNOTSUPP || errno == ENOSYS) && newBytes <= oldSize && oldOnDisk >= oldSize;
    if (!safeWithout) {
      return failWith(why, "cannot reserve room for the new contents: " + reason() + unchanged);
    }
  }
  TemporaryFile kept;
  if (!kept.createPrivate(why))
    return failWith(why, "cannot keep a copy of the old contents: " + *why + unchanged);
  {
    OpenFile copy(kept.path(), O_RDWR);
    // Not synced: the copy serves this process only, and the page cache
    // holds it for as long as that runs.
    if (copy.fd() < 0 || !copyBytes(fd_, copy.fd(), true, oldSize, "the copy", why)) {
      if (copy.fd() < 0 || why->empty()) *why = reason();
      return failWith(why, "cannot keep a copy of the old contents: " + *why + unchanged);
    }
  }
  OpenFile copy(kept.path(), O_RDONLY);
  if (copy.fd() < 0)
    return failWith(why, "cannot keep a copy of the old contents: " + reason() + unchanged);

  SignalsHeld held;
  if (copyBytes(spool.fd(), fd_, true, newBytes, "the output", why) &&
      (newBytes >= oldSize || truncateFile(fd_, newBytes)) && syncFile(fd_)) {
    return true;
  }
  if (why->empty()) *why = "cannot write the output: " + reason();
  std::string ignored;
  const bool restored = copyBytes(copy.fd(), fd_, true, oldSize, "the output", &ignored) &&
                        truncateFile(fd_, oldSize) && syncFile(fd_);
  if (restored) {
    *why += "; the old contents are back";
  } else {
    *why += "; the old contents could not be put back and are kept in " + kept.path();
    kept.release();
  }
  return false;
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
    const int64_t size = mode_ == Mode::kCopyIn || spool.fd() < 0 ? -1 : sizeOf(spool.fd());
    if (mode_ == Mode::kCopyIn) {
      ok = copyIn(why);
    } else if (size < 0) {
      *why = "cannot read the temporary file: " + reason();
      ok = false;
    } else {
      if (mode_ == Mode::kStdout) fflush(stdout);
      const int to = mode_ == Mode::kStdout ? fileno(stdout) : fd_;
      ok = copyBytes(spool.fd(), to, false, static_cast<uint64_t>(size), "the output", why);
    }
  }
  if (fd_ >= 0) {
    // A file copied in was synced: closing it cannot lose what it holds.
    const bool closed = closeFile(fd_) || mode_ == Mode::kCopyIn;
    fd_ = -1;
    if (ok && !closed) {
      *why = "cannot write the output: " + reason();
      ok = false;
    }
  }
  if (ok && mode_ == Mode::kReplace) {
    if (hadFile_) {
      keepOwnerAndMode(temporary_.path(), owner_, group_, oldMode_);
    } else {
      giveNewFileMode(temporary_.path());
    }
    std::string words;
    ok = replaceFile(temporary_.path(), target_, &words);
    if (!ok) *why = "cannot replace the file: " + words;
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
    (void)closeFile(fd_);  // nothing was written through it, or it is given up
    fd_ = -1;
  }
  temporary_.remove();
  spooled_ = false;
  hadFile_ = false;
  mode_ = Mode::kNone;
}

}  // namespace rastool
