// SPDX-License-Identifier: MIT
// What file_ops.cpp, the part of the file operations that is the same on
// every system, asks of file_ops_posix.cpp or file_ops_windows.cpp. Only
// those three include it.
#ifndef RASFLT_TOOL_PLATFORM_FILE_OPS_SYSTEM_H
#define RASFLT_TOOL_PLATFORM_FILE_OPS_SYSTEM_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace rastool {

// One read of up to `count` bytes: the bytes read, 0 at the end, or -1.
int64_t readOnce(int fd, unsigned char* to, uint32_t count);

// One write of up to n bytes (the system may take fewer): the bytes
// written, or -1.
int64_t writeOnce(int fd, const unsigned char* data, size_t n);

// Whether `name` is a descriptor's own name, which pins its file.
bool isPinnedName(const std::string& name);

// What identifies the file `name` leads to now, as pinnedName() records it,
// into now[4]; false when it cannot be had.
bool identityAtName(const std::string& name, uint64_t now[4]);

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_FILE_OPS_SYSTEM_H
