// SPDX-License-Identifier: MIT
// The file operations that POSIX systems and Windows give in different
// ways, for the rest of the tool: one declaration each here, and
// file_ops_posix.cpp or file_ops_windows.cpp behind them (CMake builds the
// one of the target). Descriptors are the C run-time's; a failure leaves
// errno set unless its contract says otherwise.
#ifndef RASFLT_TOOL_PLATFORM_FILE_OPS_H
#define RASFLT_TOOL_PLATFORM_FILE_OPS_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <string>

#include "tool/platform/system.h"

namespace rastool {

// ---- Descriptors

// open() with the flags of fcntl.h (and `mode` for a new file), for a file
// of bytes: binary on Windows, where the system would translate line ends;
// closed on exec, where the system has that. The descriptor (which the
// stand-in kernel's handles are too), or -1.
int openFile(const std::string& path, int flags, int mode = 0);

// Closes the descriptor; false when the system reports a failure.
bool closeFile(int fd);

bool seekTo(int fd, uint64_t offset);

// One read of up to `count` bytes: the bytes read, 0 at the end, or -1.
int64_t readOnce(int fd, unsigned char* to, uint32_t count);

// One write of up to n bytes (the system may take fewer): the bytes
// written, or -1.
int64_t writeOnce(int fd, const unsigned char* data, size_t n);

// Reads up to `count` bytes, going on after short reads until the file
// ends; the bytes read, or -1 when a read failed before any.
inline int64_t readSome(int fd, unsigned char* to, uint32_t count) {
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

// Writes all n bytes, retrying after a signal; a write that takes nothing
// fails with ENOSPC (no room).
inline bool writeAll(int fd, const unsigned char* data, size_t n) {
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

// Copies up to `count` bytes from offset *in of `from` to offset *out of
// `to` inside the system, moving both offsets on: the bytes copied (0 at
// the end of `from`), or -1. EXDEV, ENOSYS (always, on Windows), EINVAL or
// EOPNOTSUPP when the system cannot copy between these two.
int64_t copyRange(int from, uint64_t* in, int to, uint64_t* out, uint64_t count);

// Sets the size of the open file to `size`.
bool truncateFile(int fd, uint64_t size);

// Writes what the system holds of the open file to its disk.
bool syncFile(int fd);

// Waits for an exclusive advisory lock on the open file, which lasts until
// it is closed; one writer at a time. ENOSYS where the system has no such
// lock (Windows): nothing there keeps a second writer out.
bool lockForWriting(int fd);

// Takes the disk room for the first `size` bytes of the open file, its size
// unchanged, so that writing them cannot run out of room. EOPNOTSUPP when
// its file system cannot, ENOSYS where the system cannot (Windows).
bool reserveRoom(int fd, uint64_t size);

// ---- Names

enum class FileKind { kMissing, kDirectory, kRegular, kOther };

// What `name` is, by its status (symbolic links followed); kMissing with
// *error set when it has none. With `links`, a file's count of hard links
// too (on Windows from the file's own information: the C run-time's stat
// says 1 for every file).
FileKind kindOf(const std::string& name, int* error, uint64_t* links = nullptr);

// What readSymbolicLink found at a path.
enum class LinkState { kNotALink, kLink, kUnreadable };

// The target of the symbolic link `path` into *target (kLink); kNotALink
// for anything else, a missing file included (always, on Windows);
// kUnreadable when the link cannot be read.
LinkState readSymbolicLink(const std::string& path, std::string* target);

// The name of the existing file `path` names, every link resolved (the
// name itself on Windows).
bool realName(const std::string& path, std::string* out);

// The folder for private temporary files, ending in its separator: TMPDIR
// (POSIX) or the user's temporary folder (Windows).
std::string temporaryFolder();

// Gives the file `path` the owner, group and permission bits of the file
// `old`, which it replaces, as far as the user may (the owner first, since
// a change of owner may clear the set-id bits; on Windows the read-only bit
// only); nothing where `old` is gone.
void keepOwnerAndMode(const std::string& old, const std::string& path);

// Renames `from` over `to`, replacing it. False with the system's words for
// the failure in *why.
bool replaceFile(const std::string& from, const std::string& to, std::string* why);

// Makes a new folder named `path`, whose last six characters, XXXXXX, it
// replaces by six that make the name unique (as mkdtemp), and that only
// this user may enter (on Windows: as its parent folder allows). False with
// errno set. Allocates nothing.
bool makeUniqueFolder(char* path);

// Makes the folder `path`, which only this user may enter (on Windows: as
// its parent folder allows). False with errno set (EEXIST when there is
// one). Allocates nothing.
bool makeFolder(const char* path);

// Whether `path` is a folder itself (no symbolic link to one) that this
// user owns: one of its own that a program may clear (never, on Windows).
bool isOwnFolder(const std::string& path);

// Writes the folder `path`'s entries to its disk, so that a file made or
// renamed in it is there after a power cut (nothing to do on Windows).
bool syncFolder(const std::string& path);

// The user's folder for what a program keeps between runs, ending in its
// separator: XDG_STATE_HOME, else ~/.local/state (POSIX), LOCALAPPDATA
// (Windows); empty when none is set.
std::string stateFolder();

// Remove the file, or the empty folder, at `path`; false with errno set
// (ENOENT when there is none, ENOTEMPTY for a folder that is not empty).
// Async-signal-safe on POSIX systems (unlink and rmdir).
bool removeName(const char* path);
bool removeEmptyFolder(const char* path);

// ---- Which file

// A file as the system knows it whatever its names: device and inode on
// POSIX systems, volume serial number and file index on Windows; with its
// size and the time it last changed, which tell a file rewritten.
struct FileIdentity {
  bool known = false;    // false when the file does not exist or cannot be asked
  bool regular = false;  // a regular file (not a device, a FIFO, a folder)
  uint64_t volume = 0;
  uint64_t index = 0;
  uint64_t size = 0;
  uint64_t onDisk = 0;  // the bytes of disk its blocks take (its size, where not told)
  // When its contents or its status last changed, in nanoseconds since
  // 1970, as finely as its file system keeps it (Windows: when it was last
  // written).
  uint64_t changed = 0;
};

// The file `path` means, symbolic links followed; "-" means standard input
// for an input and standard output for an output.
FileIdentity identityOfPath(const std::string& path, bool asOutput = false);
// The file open on the descriptor.
FileIdentity identityOfDescriptor(int fd);

// The bytes of the file behind the descriptor, or -1.
inline int64_t sizeOf(int fd) {
  const FileIdentity file = identityOfDescriptor(fd);
  return file.known ? static_cast<int64_t>(file.size) : -1;
}

// True when both are known and the same regular file: the one kind that
// writing can destroy before it is read (a device or a FIFO may well be
// read and written at once).
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.regular && b.regular && a.volume == b.volume && a.index == b.index;
}

// A name under which another open reaches the file open on `fd` as `path`:
// the descriptor's own name where the system has one that pins the file
// (Linux: /proc/self/fd/N), else `path`.
std::string pinnedName(int fd, const std::string& path);
bool isPinnedName(const std::string& name);

// The identity of the file open on `fd`, taken to tell a change to come
// by (unchangedSince). A file's times come from a clock that moves in
// ticks (up to 10 ms; 2 s on a file system that keeps whole seconds), so a
// change within the tick of the last one may carry the same time: where the
// file changed that lately, the tick is waited out first. False when it
// went on changing over several ticks.
inline bool settledIdentity(int fd, FileIdentity* file) {
  constexpr int kTicks = 3;
  for (int tick = 0;; ++tick) {
    *file = identityOfDescriptor(fd);
    if (!file->known || !file->regular) return true;
    const uint64_t length = file->changed % 1000000000 == 0 ? 2000000000 : 10000000;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
    // Changed a tick ago or more, or in the future by this clock (a later
    // change is stamped by this clock, before that time).
    if (file->changed + length <= now || file->changed > now + length) return true;
    if (tick == kTicks) return false;
    pause(static_cast<int>((file->changed + length - now) / 1000000 + 1));
  }
}

// Whether `now` is the file `before` was taken of, unchanged since: the
// same file, of the same size, changed last at the same time.
inline bool unchangedSince(const FileIdentity& before, const FileIdentity& now) {
  return sameFile(before, now) && now.size == before.size && now.changed == before.changed;
}
// The words for a file that changed while it was read.
constexpr char kChangedWhileRead[] = "changed while it was read";

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_FILE_OPS_H
