// SPDX-License-Identifier: MIT
// The rewrite in place: the copy, the kept copy of the old contents, and
// putting them back.
#include "tool/files/copy_in.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <new>

#include "tool/files/signals.h"
#include "tool/files/temporary_file.h"
#include "tool/platform/failure.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

// A copy's buffer: large enough that the system calls cost nothing beside
// the copying, with a smaller one of its own where memory is short.
constexpr size_t kCopySize = size_t{1} << 20;

struct CopyBuffer {
  CopyBuffer() : owned(new (std::nothrow) unsigned char[kCopySize]) {}
  unsigned char* data() { return owned != nullptr ? owned.get() : small; }
  size_t room() const { return owned != nullptr ? kCopySize : sizeof small; }
  std::unique_ptr<unsigned char[]> owned;
  unsigned char small[65536];
};

// The names of a kept copy's folder: while it is made, and once it is
// whole. Of one length, so that the temporary file's list can take the
// rename in place.
const char kPart[] = ".rastool-part";
const char kKept[] = ".rastool-kept";
static_assert(sizeof kPart == sizeof kKept, "the two names must be of one length");
constexpr size_t kAdded = 1 + sizeof kKept - 1;  // the dot, and the suffix

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Where kept copies go whose file's folder takes no new one: empty where
// the user has no state folder (and on Windows, which rewrites no file in
// place).
std::string centralRoot() {
  const std::string state = isWindowsBuild() ? std::string() : stateFolder();
  return state.empty() ? state : state + "rastool/kept";
}

// The folder of a kept copy of the file `real` (its whole name): beside it
// (`root` empty) or under `root`, its folder's path below it.
std::string keptFolder(const std::string& real, const std::string& root, const char* suffix) {
  return root + besideName(real, suffix, kAdded);
}

// `target` as a whole name: every link resolved where it exists, else its
// folder's.
std::string wholeName(const std::string& target) {
  std::string real;
  if (realName(target, &real)) return real;
  if (realName(folderOf(target), &real)) return (real == "/" ? "" : real) + "/" + nameOf(target);
  return target;
}

// Makes each folder of the whole path `path` that is missing, private, each
// new one synced into its parent.
bool makeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (makeFolder(folder.c_str())) {
      if (!syncFolder(folderOf(folder))) return false;
    } else if (errno != EEXIST) {
      return false;
    }
    if (at == std::string::npos) return true;
  }
}

// The roots a file's kept copy may be under: beside it, and the state
// folder's tree where there is one.
struct Roots {
  Roots() : central(centralRoot()) {}
  int count() const { return central.empty() ? 1 : 2; }
  const std::string& operator[](int i) const { return i == 0 ? beside : central; }
  const std::string beside, central;
};

// The old contents of a file, copied aside under a name that says which
// file they belong to (above).
class KeptCopy {
 public:
  KeptCopy() = default;
  KeptCopy(const KeptCopy&) = delete;
  KeptCopy& operator=(const KeptCopy&) = delete;
  ~KeptCopy() { remove(); }

  // Copies the first `size` bytes of the file open on `from`, whose whole
  // name is `real`, aside, synced and named. False with words in *why.
  bool make(const std::string& real, int from, uint64_t size, CopyBuffer* buffer, std::string* why);
  int fd() const { return fd_; }
  const std::string& path() const { return file_.path(); }
  void setNeeded(bool needed) { file_.setNeeded(needed); }
  // Leaves it where it is, for the user.
  void keep();
  // Removes it, and the folders of the state folder that were made for it.
  void remove();

 private:
  bool makeFolder(const std::string& real, std::string* why);
  TemporaryFile file_;
  int fd_ = -1;
  std::string root_;  // the state folder's tree it is in, or empty: beside its file
  // Under the state folder: the folders made for it, the deepest first, to
  // remove (in place, without allocating) while they are empty.
  std::string made_;
  size_t stateSize_ = 0;
};

bool KeptCopy::makeFolder(const std::string& real, std::string* why) {
  const std::string name = nameOf(real);
  const Roots roots;
  // What a rewrite that was ended before the file changed left: not needed.
  // Only a folder of this user's own (never through a link planted there).
  for (int i = 0; i < roots.count(); ++i) {
    const std::string part = keptFolder(real, roots[i], kPart);
    if (!isOwnFolder(part)) continue;
    (void)removeName((part + "/" + name).c_str());  // its one file, if it has it
    (void)removeEmptyFolder(part.c_str());          // else it is left, and refused below
  }
  if (file_.makeNamed(keptFolder(real, roots.beside, kPart), name, why)) return true;
  if ((errno != EACCES && errno != EPERM) || roots.count() == 1) return false;
  // The file's folder takes no new file: under the state folder.
  const std::string part = keptFolder(real, roots.central, kPart);
  if (!makeFolders(folderOf(part)))
    return failWith(why, std::string("cannot create a folder for it: ") + strerror(errno));
  root_ = roots.central;
  made_ = folderOf(part);
  stateSize_ = stateFolder().size();
  return file_.makeNamed(part, name, why);
}

bool KeptCopy::make(const std::string& real, int from, uint64_t size, CopyBuffer* buffer,
                    std::string* why) {
  if (!makeFolder(real, why)) return false;
  {
    OpenFile copy(file_.path(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (copy.fd() < 0) return failWith(why, strerror(errno));
    const CopyResult copied =
        copyFileBytes(from, copy.fd(), true, size, buffer->data(), buffer->room());
    if (!copied.ok) return failWith(why, copyFailureWords(copied, "the file", "the copy"));
    if (!syncFile(copy.fd()))
      return failWith(why, std::string("cannot sync it: ") + strerror(errno));
  }
  const std::string part = folderOf(file_.path());
  const std::string kept = keptFolder(real, root_, kKept);
  if (!syncFolder(part) || !file_.renameFolder(kept) || !syncFolder(folderOf(kept)))
    return failWith(why, std::string("cannot name it: ") + strerror(errno));
  fd_ = openFile(file_.path(), O_RDONLY);
  return fd_ >= 0 || failWith(why, strerror(errno));
}

void KeptCopy::keep() {
  if (fd_ >= 0) (void)closeFile(fd_);  // read only
  fd_ = -1;
  file_.release();
}

void KeptCopy::remove() {
  if (fd_ >= 0) (void)closeFile(fd_);  // read only
  fd_ = -1;
  if (!file_.made()) return;
  file_.remove();
  // The state folder's folders made for it, while nothing else is in them.
  while (!made_.empty() && made_.size() >= stateSize_ && removeEmptyFolder(made_.c_str())) {
    const size_t slash = made_.find_last_of('/');
    made_.resize(slash == std::string::npos ? 0 : slash);
  }
  made_.clear();
}

// A rewrite under way: what putting the old contents back takes.
struct Rewrite {
  int target;
  KeptCopy* kept;
  uint64_t oldSize;
  std::atomic<bool> settled{false};  // whole again: new, or the old put back (or given up)
};

// How far putting the old contents back went.
enum class PutBack { kNot, kUnsynced, kBack };

// Puts the old contents back into the file. Async-signal-safe.
PutBack putBack(const Rewrite& rewrite, unsigned char* buffer, size_t room) {
  if (!copyFileBytes(rewrite.kept->fd(), rewrite.target, true, rewrite.oldSize, buffer, room).ok ||
      !truncateFile(rewrite.target, rewrite.oldSize)) {
    return PutBack::kNot;
  }
  return syncFile(rewrite.target) ? PutBack::kBack : PutBack::kUnsynced;
}

// For an ending on the rewriting thread itself (a fault there), which
// cannot wait for the rewrite: the old contents put back, and the kept copy
// left for the user where that fails. Async-signal-safe.
void putBackOnEnding(void* context) {
  Rewrite* rewrite = static_cast<Rewrite*>(context);
  if (rewrite->settled.load()) return;
  unsigned char buffer[16384];
  rewrite->kept->setNeeded(putBack(*rewrite, buffer, sizeof buffer) != PutBack::kBack);
}

}  // namespace

CopyResult copyFileBytes(int from, int to, bool toFile, uint64_t size, unsigned char* buffer,
                         size_t room) {
  CopyResult result;
  const auto failed = [&result](bool reading) {
    result.ok = false;
    result.readFailed = reading;
    result.error = errno;
    return result;
  };
  // In the system, without a trip through this process, where both are
  // files it can copy between.
  if (toFile) {
    uint64_t in = 0, out = 0;
    while (result.written < size) {
      const int64_t n = copyRange(from, &in, to, &out, size - result.written);
      if (n < 0 && result.written == 0 &&
          (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        break;  // not between these two: by reads and writes below
      }
      if (n < 0) return failed(false);
      if (n == 0) {
        result.endedEarly = true;
        return failed(false);
      }
      result.written += static_cast<uint64_t>(n);
    }
    if (result.written == size) return result;
  }
  if (!seekTo(from, 0)) return failed(true);
  if (toFile && !seekTo(to, 0)) return failed(false);
  const uint32_t most =
      room > (uint32_t{1} << 30) ? uint32_t{1} << 30 : static_cast<uint32_t>(room);
  while (result.written < size) {
    const uint64_t left = size - result.written;
    const int64_t got = readSome(from, buffer, left < most ? static_cast<uint32_t>(left) : most);
    if (got < 0) return failed(true);
    if (got == 0) {
      result.endedEarly = true;
      return failed(false);
    }
    if (!writeAll(to, buffer, static_cast<size_t>(got))) return failed(false);
    result.written += static_cast<uint64_t>(got);
  }
  return result;
}

std::string copyFailureWords(const CopyResult& result, const char* from, const char* to) {
  if (result.endedEarly) return std::string(from) + " ended early";
  return std::string(result.readFailed ? "cannot read " : "cannot write ") +
         (result.readFailed ? from : to) + ": " + strerror(result.error);
}

std::string keptCopyOf(const std::string& target) {
  const std::string real = wholeName(target);
  const Roots roots;
  for (int i = 0; i < roots.count(); ++i) {
    const std::string folder = keptFolder(real, roots[i], kKept),
                      copy = folder + "/" + nameOf(real);
    int error = 0;
    if (isOwnFolder(folder) && kindOf(copy, &error) == FileKind::kRegular) return copy;
  }
  return std::string();
}

namespace {

// Under a lock on the file open on `fd`, whose whole name is `real`: that
// no kept copy of an earlier rewrite is there, the sizes, and the room for
// the new contents. False with words in *why, nothing changed.
bool readyToRewrite(int fd, const std::string& real, int spool, uint64_t* oldSize,
                    uint64_t* newBytes, std::string* why) {
  // One writer at a time: a second waits here for the first to finish.
  // Where the system has no lock for that, nothing else is safe either.
  if (!lockForWriting(fd)) {
    if (errno == ENOSYS) return failWith(why, "cannot be rewritten in place safely on this system");
    return failWith(why, "cannot lock it against other writers: " + std::string(strerror(errno)));
  }
  // Under the lock, no other rastool is rewriting it: a kept copy is what
  // one that was ended left.
  const std::string earlier = keptCopyOf(real);
  if (!earlier.empty()) {
    return failWith(why,
                    "an earlier rewrite in place of it did not finish: its old contents are "
                    "kept in " +
                        earlier +
                        "; see that the file is whole (or copy them "
                        "back), then remove " +
                        folderOf(earlier));
  }
  const FileIdentity old = identityOfDescriptor(fd);
  if (!old.known) return failWith(why, strerror(errno));
  const int64_t newSize = sizeOf(spool);
  if (newSize < 0)
    return failWith(why, "cannot read the temporary file: " + std::string(strerror(errno)));
  *oldSize = old.size;
  *newBytes = static_cast<uint64_t>(newSize);
  // The disk space for the new contents, taken before a byte changes. A
  // file system that cannot reserve it writes into the blocks the file
  // has, which is safe where the file is no larger and has no holes.
  if (*newBytes > 0 && !reserveRoom(fd, *newBytes)) {
    const bool safeWithout =
        (errno == EOPNOTSUPP || errno == ENOSYS) && *newBytes <= old.size && old.onDisk >= old.size;
    if (!safeWithout) {
      return failWith(why,
                      "cannot reserve room for the new contents: " + std::string(strerror(errno)));
    }
  }
  return true;
}

// Copies the `newBytes` of `spool` into the file open on `fd`, every ending
// of the process held off meanwhile, and puts the `oldSize` bytes of `kept`
// back where that fails. False with words in *why (rewriteInPlace's).
bool copyHeldOff(int fd, int spool, uint64_t oldSize, uint64_t newBytes, KeptCopy* kept,
                 CopyBuffer* buffer, std::string* why) {
  // Inside the block nothing allocates: an ending may have stopped another
  // thread anywhere. The words come after.
  Rewrite rewrite{fd, kept, oldSize};
  CopyResult copied;
  bool whole = false, changed = false;
  PutBack back = PutBack::kBack;
  int error = 0;
  {
    EndingHeldOff held(putBackOnEnding, &rewrite);
    kept->setNeeded(true);
    copied = copyFileBytes(spool, fd, true, newBytes, buffer->data(), buffer->room());
    whole = copied.ok && (newBytes >= oldSize || truncateFile(fd, newBytes)) && syncFile(fd);
    error = copied.ok ? errno : copied.error;
    changed = copied.written > 0 || (copied.ok && newBytes < oldSize);
    if (!whole && changed) back = putBack(rewrite, buffer->data(), buffer->room());
    kept->setNeeded(!whole && back != PutBack::kBack);
    rewrite.settled.store(true);
  }
  if (whole) return true;
  *why = copied.ok ? "cannot write the output: " + std::string(strerror(error))
                   : copyFailureWords(copied, "the temporary file", "the output");
  if (!changed) {
    *why += "; the file is unchanged";
  } else if (back == PutBack::kBack) {
    *why += "; the old contents are back";
  } else {
    *why += back == PutBack::kUnsynced
                ? "; the old contents are back but could not be synced, and are kept in "
                : "; the old contents could not be put back and are kept in ";
    *why += kept->path();
    kept->keep();
  }
  return false;
}

}  // namespace

bool rewriteInPlace(int fd, const std::string& target, const std::string& spool, std::string* why) {
  const std::string unchanged = "; the file is unchanged";
  const std::string real = wholeName(target);
  OpenFile from(spool, O_RDONLY);
  if (from.fd() < 0)
    return failWith(why,
                    "cannot read the temporary file: " + std::string(strerror(errno)) + unchanged);
  uint64_t oldSize = 0, newBytes = 0;
  if (!readyToRewrite(fd, real, from.fd(), &oldSize, &newBytes, why))
    return failWith(why, *why + unchanged);
  CopyBuffer buffer;
  KeptCopy kept;
  if (!kept.make(real, fd, oldSize, &buffer, why))
    return failWith(why, "cannot keep a copy of the old contents: " + *why + unchanged);
  return copyHeldOff(fd, from.fd(), oldSize, newBytes, &kept, &buffer, why);
}

}  // namespace rastool
