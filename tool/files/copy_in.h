// SPDX-License-Identifier: MIT
// A rewrite in place: the new contents copied into a file that a rename
// cannot replace (it has other links, or its folder takes no new file),
// its old contents kept meanwhile where a user finds them by name.
//
// The kept copy is FOLDER/.NAME.rastool-kept/NAME beside the file; where
// its folder takes no new file, the same under the user's state folder:
// STATE/rastool/kept/ and then the folder's whole path (STATE is
// XDG_STATE_HOME, else ~/.local/state). It is made as .NAME.rastool-part,
// synced, and renamed to .NAME.rastool-kept, that name synced too, before a
// byte of the file changes; it goes once the new contents are in and
// synced, or the old ones back. After a SIGKILL or a power cut at any
// moment, the old contents are in the file or in a -kept copy named after
// it (a -part copy was never needed: the file had not changed, and the next
// rewrite removes it). While a -kept copy is there, the file is not
// rewritten in place again (the words name the copy), and a replacement of
// it names the copy too.
#ifndef RASFLT_TOOL_FILES_COPY_IN_H
#define RASFLT_TOOL_FILES_COPY_IN_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tool/platform/file_ops.h"

namespace rastool {

// How a copy between two open files went.
struct CopyResult {
  bool ok = true;
  bool readFailed = false;  // else a write failed, or the source ended early
  bool endedEarly = false;  // the source had fewer bytes
  int error = 0;            // errno of the failure
  uint64_t written = 0;     // bytes that reached the destination
};

// Copies the first `size` bytes of the file `from` to `to`: to its start
// for a file (`toFile`), else where it stands (a pipe, a device); inside
// the system where it can copy between the two, else through `buffer` of
// `room` bytes. Allocates nothing; async-signal-safe on POSIX systems.
CopyResult copyFileBytes(int from, int to, bool toFile, uint64_t size, unsigned char* buffer,
                         size_t room);

// The words for a failed copy: "cannot read FROM: ...", "cannot write TO:
// ...", "FROM ended early".
std::string copyFailureWords(const CopyResult& result, const char* from, const char* to);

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

// The kept copy of the file `target` (any name that leads to it) that a
// rewrite in place left, not having finished: its path, or empty.
std::string keptCopyOf(const std::string& target);

// Rewrites the regular file open on `fd` for reading and writing, named
// `target`, with the bytes of the file `spool`: one writer at a time
// (an exclusive advisory lock), its new size reserved on the disk first,
// its old contents kept (above) while it changes, every ending of the
// process held off meanwhile (files/signals.h). False with words in *why,
// which end in "the file is unchanged", "the old contents are back", or
// "the old contents could not be put back and are kept in PATH" (and
// PATH holds them).
bool rewriteInPlace(int fd, const std::string& target, const std::string& spool, std::string* why);

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_COPY_IN_H
