// SPDX-License-Identifier: MIT
// Safe output: the plan for a target, and the ways of following it.
#include "tool/files/safe_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>

#include <new>
#include <utility>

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
  OpenFile(const std::string& path, int flags, int mode = 0) : fd_(openFile(path, flags, mode)) {}
  ~OpenFile() {
    if (fd_ >= 0) (void)closeFile(fd_);  // read, or written and synced, already
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The name of a private temporary file for `target`: its own.
std::string spoolName(const std::string& target) {
  if (target == "-") return "standard-output";
  const size_t slash = target.find_last_of("/\\");
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

// Standard output's buffer, for large writes: it lasts as long as the
// process, since stdout may be flushed as late as exit().
char stdoutBuffer[kWriteSize];
bool stdoutBuffered = false;

}  // namespace

OutputPlan planOutput(const TargetFacts& facts, bool byName) {
  OutputPlan plan;
  const auto refuse = [&plan](std::string words) {
    plan.refusal = std::move(words);
    return plan;
  };
  if (facts.standardOutput) {
    plan.way = OutputWay::kStdout;
    plan.spooled = byName;
    return plan;
  }
  if (facts.kind == FileKind::kMissing && facts.error != ENOENT)
    return refuse(strerror(facts.error));
  if (facts.kind == FileKind::kDirectory) return refuse("is a directory");
  const bool folderRefuses = facts.folderError == EACCES || facts.folderError == EPERM;
  if (facts.kind == FileKind::kMissing) {
    if (facts.folderError != 0)
      return refuse("cannot create the file: " + std::string(strerror(facts.folderError)));
    plan.way = OutputWay::kReplace;
    return plan;
  }
  if (facts.kind == FileKind::kRegular && facts.links == 1 && !folderRefuses) {
    if (facts.folderError != 0) {
      return refuse("cannot create a temporary file: " + std::string(strerror(facts.folderError)));
    }
    plan.way = OutputWay::kReplace;
    plan.keepsOldFile = true;
    return plan;
  }
  // A regular file that a rename would not replace: its other links, or a
  // folder that takes no new file. Anything else (a device, a FIFO, a
  // socket) takes the output as it comes.
  plan.way = facts.kind == FileKind::kRegular ? OutputWay::kCopyIn : OutputWay::kInPlace;
  plan.spooled = plan.way == OutputWay::kCopyIn || byName;
  return plan;
}

bool SafeOutput::openStream(std::string* why) {
  stream_ = fopen(temporary_.path().c_str(), "wb");
  if (stream_ == nullptr) return failWith(why, "cannot open the temporary file: " + reason());
  buffer_.reset(new (std::nothrow) char[kWriteSize]);
  // Without the buffer the stream keeps its own, smaller one.
  if (buffer_ != nullptr) (void)setvbuf(stream_, buffer_.get(), _IOFBF, kWriteSize);
  return true;
}

// The name the file is replaced under, and its temporary folder beside it;
// where that folder cannot be made, the facts say why and the plan is made
// again.
bool SafeOutput::prepareReplace(const std::string& target, TargetFacts* facts, bool byName,
                                std::string* why) {
  // A missing target may be a symbolic link to a file yet to be made; an
  // existing one is replaced under its own name, every link resolved.
  if (!plan_.keepsOldFile && !followLinks(target, &target_, why)) return false;
  if (plan_.keepsOldFile && !realName(target, &target_)) return failWith(why, reason());
  std::string ignored;
  if (temporary_.makeBeside(target_, &ignored)) return true;
  facts->folderError = errno;
  plan_ = planOutput(*facts, byName);
  target_ = target;
  return plan_.way != OutputWay::kRefused || failWith(why, plan_.refusal);
}

bool SafeOutput::begin(const std::string& target, bool byName, std::string* why) {
  abandon();
  TargetFacts facts;
  facts.standardOutput = target == "-";
  if (!facts.standardOutput) facts.kind = kindOf(target, &facts.error, &facts.links);
  plan_ = planOutput(facts, byName);
  target_ = target;
  if (plan_.way == OutputWay::kRefused) return failWith(why, plan_.refusal);
  if (plan_.way == OutputWay::kReplace && !prepareReplace(target, &facts, byName, why))
    return false;
  return prepare(byName, why);
}

// What the plan needs before the first byte: the target opened where it is
// written in place, the private spool, the stream.
bool SafeOutput::prepare(bool byName, std::string* why) {
  if (plan_.way == OutputWay::kStdout) {
    setBinary(stdout);
    if (!plan_.spooled) {
      stream_ = stdout;
      if (!stdoutBuffered) {
        // Only before anything is written to it; it fails harmlessly after.
        stdoutBuffered = setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer) == 0;
      }
      return true;
    }
  }
  if (plan_.way == OutputWay::kCopyIn) {
    // Read as well as written: its old contents are kept until the new
    // ones are in.
    fd_ = openFile(target_, O_RDWR);
    if (fd_ < 0) {
      const int error = errno;
      const int probe = openFile(target_, O_WRONLY);
      if (probe < 0) return failWith(why, "cannot open it for writing: " + reason());
      (void)closeFile(probe);  // opened only to tell the two reasons apart
      errno = error;
      return failWith(why, "cannot read its old contents to keep them: " + reason());
    }
  }
  if (plan_.way == OutputWay::kInPlace) {
    fd_ = openFile(target_, O_WRONLY);
    if (fd_ < 0) return failWith(why, "cannot open it for writing: " + reason());
    if (!plan_.spooled) {
      stream_ = fdopen(fd_, "wb");
      if (stream_ == nullptr) return failWith(why, reason());
      fd_ = -1;
      return true;
    }
  }
  if (plan_.spooled && !temporary_.makePrivate(spoolName(target_), why)) return false;
  return byName || openStream(why);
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
  const FileIdentity old = identityOfDescriptor(fd_);
  if (!old.known) return failWith(why, reason() + unchanged);
  const uint64_t oldSize = old.size, oldOnDisk = old.onDisk;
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
  if (!kept.makePrivate(spoolName(target_), why))
    return failWith(why, "cannot keep a copy of the old contents: " + *why + unchanged);
  {
    OpenFile copy(kept.path(), O_RDWR | O_CREAT | O_EXCL, 0600);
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

// A spool's bytes to the target where it stands: a device, a FIFO or
// standard output.
bool SafeOutput::copyOut(std::string* why) {
  OpenFile spool(temporary_.path(), O_RDONLY);
  const int64_t size = spool.fd() < 0 ? -1 : sizeOf(spool.fd());
  if (size < 0) return failWith(why, "cannot read the temporary file: " + reason());
  if (plan_.way == OutputWay::kStdout) fflush(stdout);
  const int to = plan_.way == OutputWay::kStdout ? fileno(stdout) : fd_;
  return copyBytes(spool.fd(), to, false, static_cast<uint64_t>(size), "the output", why);
}

bool SafeOutput::commit(std::string* why) {
  bool ok = true;
  if (stream_ != nullptr) {
    const bool flushed = stream_ == stdout ? fflush(stdout) == 0 : fclose(stream_) == 0;
    stream_ = nullptr;
    if (!flushed) ok = failWith(why, "cannot write the output: " + reason());
  }
  buffer_.reset();
  const bool copyingIn = plan_.way == OutputWay::kCopyIn;
  if (ok && plan_.spooled) ok = copyingIn ? copyIn(why) : copyOut(why);
  if (fd_ >= 0) {
    // A file copied in was synced: closing it cannot lose what it holds.
    const bool closed = closeFile(fd_) || copyingIn;
    fd_ = -1;
    if (ok && !closed) ok = failWith(why, "cannot write the output: " + reason());
  }
  if (ok && plan_.way == OutputWay::kReplace) {
    if (plan_.keepsOldFile) keepOwnerAndMode(target_, temporary_.path());
    std::string words;
    ok = temporary_.moveOver(target_, &words) || failWith(why, "cannot replace the file: " + words);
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
  plan_ = OutputPlan();
}

}  // namespace rastool
