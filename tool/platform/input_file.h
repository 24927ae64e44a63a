// The few file operations an inspection needs, for POSIX and Windows (close
// with closeFile of system.h): the
// kind of a name, one descriptor read in blocks, and a name for the module
// that leads to the file the descriptor holds.
#ifndef RASFLT_TOOL_PLATFORM_INPUT_FILE_H
#define RASFLT_TOOL_PLATFORM_INPUT_FILE_H

#include <stdint.h>

#include <string>

namespace rastool {

enum class FileKind { kMissing, kDirectory, kRegular, kOther };

// What `name` is, by its status; kMissing with *error set when it has none.
FileKind kindOf(const std::string& name, int* error);

// A read-only descriptor of `path` (a host kernel handle of the stand-in
// kernel, which hands out the C run-time's descriptors), or -1 with *error.
int openForReading(const std::string& path, int* error);

// The bytes of the file behind the descriptor, or -1.
int64_t sizeOf(int fd);
bool seekTo(int fd, uint64_t offset);
// Reads up to `count` bytes, going on after short reads until the file
// ends; the bytes read, or -1 (errno set) when a read failed before any.
int64_t readSome(int fd, unsigned char* to, uint32_t count);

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

#endif  // RASFLT_TOOL_PLATFORM_INPUT_FILE_H
