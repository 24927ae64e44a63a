// SPDX-License-Identifier: MIT
// The file operations of file_ops.h on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "tool/platform/file_ops.h"

namespace rastool {
namespace {

// False, with errno set to `error`.
bool failWithError(int error) {
  errno = error;
  return false;
}

// Shared by identityOfPath() and identityOfDescriptor(), so a file reached by name and the same
// file reached by descriptor give equal volume and index.
FileIdentity identityOf(const struct stat& facts) {
  FileIdentity identity;
  identity.known = true;
  identity.regular = S_ISREG(facts.st_mode);
  identity.volume = static_cast<uint64_t>(facts.st_dev);
  identity.index = static_cast<uint64_t>(facts.st_ino);
  identity.size = static_cast<uint64_t>(facts.st_size);
  // st_blocks counts units of 512 bytes whatever the file system's own block size: 8 blocks are
  // 4096 bytes. A sparse file can therefore have far less on disk than its size.
  identity.onDisk = static_cast<uint64_t>(facts.st_blocks) * 512;
#if defined(__APPLE__)
  const struct timespec& changed = facts.st_ctimespec;
#else
  const struct timespec& changed = facts.st_ctim;
#endif
  // Nanoseconds since 1970: 2 s and 5 ns become 2000000005. The status change time also moves when
  // only the mode, owner or link count changes, not just the bytes.
  identity.changed =
      static_cast<uint64_t>(changed.tv_sec) * 1000000000 + static_cast<uint64_t>(changed.tv_nsec);
  return identity;
}

const char kFdFolder[] = "/proc/self/fd/";

}  // namespace

// O_CLOEXEC keeps the descriptor out of programs this process starts. The mode counts only when
// the flags create the file, and the umask still applies.
int openFile(const std::string& path, int flags, int mode) {
  return open(path.c_str(), flags | O_CLOEXEC, mode);
}

bool closeFile(int fd) { return close(fd) == 0; }

bool seekTo(int fd, uint64_t offset) {
  // A larger offset would turn negative in the cast to off_t.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t readOnce(int fd, unsigned char* to, uint32_t count) { return read(fd, to, count); }

int64_t writeOnce(int fd, const unsigned char* data, size_t n) { return write(fd, data, n); }

#if defined(__linux__)
// Copies at most one share per call and moves *in and *out on by what was copied, so a caller
// loops until its count is reached. 0 means that the input has ended.
int64_t copyRange(int from, uint64_t* in, int to, uint64_t* out, uint64_t count) {
  if (*in > static_cast<uint64_t>(INT64_MAX) || *out > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return -1;
  }
  // The call advances these copies, not the caller's offsets, which stay as they were when it
  // fails. Given explicit offsets, it leaves both descriptors' own positions alone.
  off64_t inAt = static_cast<off64_t>(*in), outAt = static_cast<off64_t>(*out);
  const uint64_t most = uint64_t{1} << 30;  // a call's share, well inside ssize_t
  const size_t n = static_cast<size_t>(count > most ? most : count);
  ssize_t copied;
  do {
    copied = copy_file_range(from, &inAt, to, &outAt, n, 0);
  } while (copied < 0 && errno == EINTR);
  if (copied < 0) return -1;
  *in = static_cast<uint64_t>(inAt);
  *out = static_cast<uint64_t>(outAt);
  return copied;
}
#else
int64_t copyRange(int, uint64_t*, int, uint64_t*, uint64_t) {
  errno = ENOSYS;
  return -1;
}
#endif

// A size above the present one lengthens the file with zeros. The descriptor's position does not
// move.
bool truncateFile(int fd, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX)) return failWithError(EFBIG);
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool syncFile(int fd) { return fsync(fd) == 0; }

// Waits until no other open of the file holds the lock, starting again when a signal interrupts
// the wait. The lock is advisory and goes when the last descriptor of this open is closed.
bool lockForWriting(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

#if defined(__linux__)
bool reserveRoom(int fd, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX)) return failWithError(EFBIG);
  // KEEP_SIZE reserves the blocks without changing the file's length, so no reader sees zeros past
  // the data written so far. A size of 0 is refused by the system.
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0;
}
#else
bool reserveRoom(int, uint64_t) { return failWithError(ENOSYS); }
#endif

FileKind kindOf(const std::string& name, int* error, uint64_t* links) {
  struct stat facts;
  // stat follows links, so a link that leads nowhere is missing. So is a name whose status is
  // refused, and only *error tells the two apart.
  if (stat(name.c_str(), &facts) != 0) {
    *error = errno;
    return FileKind::kMissing;
  }
  if (links != nullptr) *links = static_cast<uint64_t>(facts.st_nlink);
  if (S_ISDIR(facts.st_mode)) return FileKind::kDirectory;
  return S_ISREG(facts.st_mode) ? FileKind::kRegular : FileKind::kOther;
}

LinkState readSymbolicLink(const std::string& path, std::string* target) {
  struct stat facts;
  if (lstat(path.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) return LinkState::kNotALink;
  char link[PATH_MAX];
  // readlink ends the text with no null and cuts a longer target short silently, so the length
  // comes from n alone. The target is as stored and may be relative to the link's folder.
  const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
  if (n < 0) return LinkState::kUnreadable;
  target->assign(link, static_cast<size_t>(n));
  return LinkState::kLink;
}

bool realName(const std::string& path, std::string* out) {
  // Given null, realpath allocates the result, which is freed below. It fails unless the whole
  // path exists.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  *out = resolved;
  free(resolved);
  return true;
}

std::string temporaryFolder() {
  const char* tmpdir = getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps folder.back() below off an empty string.
  std::string folder = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

void keepOwnerAndMode(const std::string& old, const std::string& path) {
  struct stat facts;
  // The owner goes first, since chown may clear the set-user-ID and set-group-ID bits that chmod
  // then sets again.
  if (stat(old.c_str(), &facts) != 0) return;
  // Each kept where the user may; the file still holds the output.
  (void)chown(path.c_str(), facts.st_uid, facts.st_gid);
  (void)chmod(path.c_str(), facts.st_mode & 07777);
}

bool replaceFile(const std::string& from, const std::string& to, std::string* why) {
  // Within one file system the switch is atomic: `to` names either the old file or the new one.
  // Across file systems rename fails.
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  *why = strerror(errno);
  return false;
}

// The path must end in XXXXXX, which mkdtemp overwrites in place with the name it made.
bool makeUniqueFolder(char* path) { return mkdtemp(path) != nullptr; }

bool makeFolder(const char* path) { return mkdir(path, 0700) == 0; }

bool isOwnFolder(const std::string& path) {
  struct stat facts;
  // lstat, so that a link to a folder does not pass for the folder itself.
  return lstat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) && facts.st_uid == geteuid();
}

// Makes names created, renamed or removed in the folder last through a crash, which syncing the
// file alone need not do.
bool syncFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  // Kept across close, which may set errno itself.
  const int error = errno;
  (void)close(fd);  // read only: nothing to lose
  errno = error;
  return synced;
}

std::string stateFolder() {
  const char* state = getenv("XDG_STATE_HOME");
  // A relative value is passed over and HOME tried next. The result ends in a slash, or is empty
  // when neither variable holds an absolute path.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/";
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/";
  return std::string();
}

bool removeName(const char* path) { return unlink(path) == 0; }

bool removeEmptyFolder(const char* path) { return rmdir(path) == 0; }

FileIdentity identityOfPath(const std::string& path, bool asOutput) {
  struct stat facts;
  // "-" means a standard stream, so a file of that very name has to be given as "./-".
  if (path == "-") return identityOfDescriptor(asOutput ? STDOUT_FILENO : STDIN_FILENO);
  return stat(path.c_str(), &facts) == 0 ? identityOf(facts) : FileIdentity();
}

FileIdentity identityOfDescriptor(int fd) {
  struct stat facts;
  return fstat(fd, &facts) == 0 ? identityOf(facts) : FileIdentity();
}

std::string pinnedName(int fd, const std::string& path) {
  const std::string own = kFdFolder + std::to_string(fd);
  // For descriptor 5 this is "/proc/self/fd/5", which leads to the open file even after its path
  // is renamed or replaced. Without /proc, or where the file may not be read, the plain path
  // serves.
  return access(own.c_str(), R_OK) == 0 ? own : path;
}

bool isPinnedName(const std::string& name) {
  // sizeof counts the closing null, hence the 1 less: 14 characters are compared. A shorter name
  // simply differs.
  return name.compare(0, sizeof kFdFolder - 1, kFdFolder) == 0;
}

}  // namespace rastool
