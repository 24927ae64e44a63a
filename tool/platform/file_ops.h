// SPDX-License-Identifier: MIT
// The file operations that POSIX systems and Windows give in different
// ways, for the rest of the tool: one declaration each here,
// file_ops_posix.cpp and file_ops_windows.cpp behind them (CMake builds the
// one of the target). Descriptors are the C run-time's; a failure leaves
// errno set unless its contract says otherwise.
#ifndef RASFLT_TOOL_PLATFORM_FILE_OPS_H
#define RASFLT_TOOL_PLATFORM_FILE_OPS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

namespace rastool {

// ---- Descriptors

// open() with the flags of fcntl.h (and `mode` for a new file), for a file
// of bytes: binary on Windows, where the system would translate line ends.
// The descriptor, or -1.
int openFile(const std::string& path, int flags, int mode = 0);

// A read-only descriptor of `path` (a host kernel handle of the stand-in
// kernel, which hands out the C run-time's descriptors, closed on exec
// where the system has that), or -1 with *error.
int openForReading(const std::string& path, int* error);

// Closes the descriptor; false when the system reports a failure.
bool closeFile(int fd);

// The bytes of the file behind the descriptor, or -1.
int64_t sizeOf(int fd);

// The bytes of the file behind the descriptor into *size, and the bytes of
// disk its blocks take into *onDisk (the size again where the system does
// not say). False on a failure.
bool sizeAndDiskOf(int fd, uint64_t* size, uint64_t* onDisk);

bool seekTo(int fd, uint64_t offset);

// Reads up to `count` bytes, going on after short reads until the file
// ends; the bytes read, or -1 when a read failed before any.
int64_t readSome(int fd, unsigned char* to, uint32_t count);

// Writes all n bytes, retrying after a signal; a write that takes nothing
// fails with ENOSPC (no room).
bool writeAll(int fd, const unsigned char* data, size_t n);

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

// What `name` is, by its status; kMissing with *error set when it has none.
FileKind kindOf(const std::string& name, int* error);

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

// Gives the file `path` the owner, group and permission bits of the file it
// replaces, as far as the user may (the owner first, since a change of
// owner may clear the set-id bits; on Windows the read-only bit only).
void keepOwnerAndMode(const std::string& path, long owner, long group, unsigned mode);

// Gives the new private file `path` the permission bits a newly created
// file would have (0666 less the umask; nothing on Windows).
void giveNewFileMode(const std::string& path);

// Renames `from` over `to`, replacing it. False with the system's words for
// the failure in *why.
bool replaceFile(const std::string& from, const std::string& to, std::string* why);

// ---- Which file

// A file as the system knows it whatever its names: device and inode on
// POSIX systems, volume serial number and file index on Windows.
struct FileIdentity {
  bool known = false;    // false when the file does not exist or cannot be asked
  bool regular = false;  // a regular file (not a device, a FIFO, a folder)
  uint64_t volume = 0;
  uint64_t index = 0;
};

// The file `path` means, symbolic links followed.
FileIdentity identityOfPath(const std::string& path);
// The file behind the open stream `f`.
FileIdentity identityOfStream(FILE* f);

// A name under which another open reaches the file held by `fd`, opened as
// `path`: the descriptor's own name where the system has one that pins the
// file (Linux), else `path`, with what identifies the file in identity[4]
// for stillTheFile().
std::string pinnedName(int fd, const std::string& path, uint64_t identity[4]);

// Whether `name` (as pinnedName gave it) still leads to the file identified
// by identity[4]: always for a pinned name; else the same file (device and
// inode, or volume and file index), size and time of change.
bool stillTheFile(const std::string& name, const uint64_t identity[4]);

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_FILE_OPS_H
