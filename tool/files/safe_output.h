// SPDX-License-Identifier: MIT
// Output that is either whole or not there: rastool never leaves a file half
// written, nor an old file half replaced.
//
// - A new file, or a regular file with one link, is written to a temporary
//   file beside it and renamed over it on commit(), keeping the old file's
//   mode (and owner, where permitted). A symbolic link is followed to its
//   target.
// - A regular file that cannot be replaced by a rename, because it has
//   several links or its folder takes no new file, is written to a private
//   temporary file first and copied in on commit(): with an exclusive
//   advisory lock on the file, its new size reserved on the disk before a
//   byte of it changes, a copy of its old contents kept until the new ones
//   are complete (and put back after a failure), and signals held back
//   while it changes. Where any of that cannot be had, the file is refused
//   with the reason and left as it was.
// - A device, a FIFO or a socket is opened and written in place. "-" is
//   standard output.
// Output reaches the file in large writes (copy_file_range where the system
// has it).
#ifndef RASFLT_TOOL_FILES_SAFE_OUTPUT_H
#define RASFLT_TOOL_FILES_SAFE_OUTPUT_H

#include <stdio.h>

#include <memory>
#include <string>

#include "tool/files/temporary_file.h"

namespace rastool {

class SafeOutput {
 public:
  SafeOutput() = default;
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;
  ~SafeOutput() { abandon(); }

  // Gets ready to write `target`. With `byName` the writer needs a file name
  // (the module's save opens it itself): path() gives one. Without, stream()
  // is where to write. False with words in *why: "is a directory", "cannot
  // open it for writing: ...", "cannot create the file: ...", "cannot create
  // a temporary file: ...", or the system's reason.
  bool begin(const std::string& target, bool byName, std::string* why);
  FILE* stream() const { return stream_; }
  const std::string& path() const { return temporary_.path(); }
  // Puts the output in place. False with words in *why, the old file as it
  // was (one written in place, a device or a FIFO, has what was written so
  // far).
  bool commit(std::string* why);
  // Drops what was written; an existing target is left as it was.
  void abandon();

 private:
  enum class Mode { kNone, kReplace, kCopyIn, kInPlace, kStdout };
  bool openStream(std::string* why);
  bool copyIn(std::string* why);
  Mode mode_ = Mode::kNone;
  std::string target_;       // the file renamed over, symbolic links followed
  TemporaryFile temporary_;  // beside the target, or a private spool
  bool spooled_ = false;     // in place or to standard output, through temporary_
  FILE* stream_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // stream_'s, for large writes
  int fd_ = -1;                     // the target opened in place
  bool hadFile_ = false;
  unsigned oldMode_ = 0;
  long owner_ = -1;
  long group_ = -1;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_SAFE_OUTPUT_H
