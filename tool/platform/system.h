// What differs between POSIX and Windows, for the rest of the tool: one
// declaration each here, system_posix.cpp and system_windows.cpp behind
// them (CMake builds the one of the target).
#ifndef RASFLT_TOOL_PLATFORM_SYSTEM_H
#define RASFLT_TOOL_PLATFORM_SYSTEM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

namespace rastool {

// Whether this is the Windows build.
bool isWindowsBuild();

// The CPUs this process may run on (its affinity mask), at least 1.
int cpusAllowed();

// The machine's memory in bytes, 0 when unknown.
uint64_t physicalMemory();

// Whether the open stream `f` is a terminal.
bool isTerminal(FILE* f);

// Makes the open stream `f` (stdin or stdout) carry bytes unchanged, where
// the system would translate line ends.
void setBinary(FILE* f);

// The process's number, for unique file names.
unsigned long processId();

// The folder for private temporary files, ending in its separator: TMPDIR
// (POSIX) or the user's temporary folder (Windows).
std::string temporaryFolder();

// The flag open() needs for a file of bytes (O_BINARY on Windows, else 0).
int binaryOpenFlag();

// Writes all n bytes to the descriptor, retrying after a signal. False with
// errno set on a failure.
bool writeAll(int fd, const unsigned char* data, size_t n);

// Closes the descriptor; false with errno set when the system reports a
// failure.
bool closeFile(int fd);

// Sets the size of the open file to `size`; false with errno set.
bool truncateFile(int fd, uint64_t size);

// What readSymbolicLink found at a path.
enum class LinkState { kNotALink, kLink, kUnreadable };

// The target of the symbolic link `path` into *target (kLink); kNotALink
// for anything else, a missing file included (always, on Windows);
// kUnreadable with errno set when the link cannot be read.
LinkState readSymbolicLink(const std::string& path, std::string* target);

// The name of the existing file `path` names, every link resolved (the
// name itself on Windows). False with errno set.
bool realName(const std::string& path, std::string* out);

// Gives the file `path` the owner, group and permission bits of the file it
// replaces, as far as the user may (the owner first, since a change of
// owner may clear the set-id bits; on Windows the read-only bit only).
void keepOwnerAndMode(const std::string& path, long owner, long group, unsigned mode);

// Gives the new private file `path` the permission bits a newly created
// file would have (0666 less the umask; nothing on Windows).
void giveNewFileMode(const std::string& path);

// Renames `from` over `to`, replacing it. False with errno set.
bool replaceFile(const std::string& from, const std::string& to);

// Pauses the calling thread for about `milliseconds`.
void pause(int milliseconds);

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_SYSTEM_H
