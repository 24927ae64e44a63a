// SPDX-License-Identifier: MIT
// Output that is either whole or not there: rastool never leaves a file half
// written, nor an old file half replaced.
//
// - A new file, or a regular file with one link, is written to a temporary
//   file in a folder of its own beside it (files/temporary_file.h) and
//   renamed over it on commit(), keeping the old file's mode (and owner,
//   where permitted). A symbolic link is followed to its target.
// - A regular file that cannot be replaced by a rename, because it has
//   several links or its folder takes no new file, is written to a private
//   temporary file first and copied in on commit() (files/copy_in.h): with
//   an exclusive advisory lock on the file, its new size reserved on the
//   disk before a byte of it changes, a copy of its old contents kept,
//   synced and named until the new ones are complete (and put back after a
//   failure), and every ending of the process held off while it changes.
//   Where any of that cannot be had (no thread takes the signals, for one),
//   the file is refused with the reason and left as it was.
// - A device, a FIFO or a socket is opened and written in place. "-" is
//   standard output.
// Output reaches the file in large writes (copy_file_range where the system
// has it).
//
// begin() first gathers what it needs to know of the target (TargetFacts),
// then follows the plan planOutput() makes of those facts alone.
#ifndef RASFLT_TOOL_FILES_SAFE_OUTPUT_H
#define RASFLT_TOOL_FILES_SAFE_OUTPUT_H

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "tool/files/temporary_file.h"
#include "tool/platform/file_ops.h"

namespace rastool {

// What is known of a target before anything is written to it.
struct TargetFacts {
  bool standardOutput = false;  // the target is "-"
  FileKind kind = FileKind::kMissing;
  int error = 0;       // the system's error when its status cannot be had (ENOENT: missing)
  uint64_t links = 0;  // of a regular file
  // The system's error when no temporary folder could be made beside it (0:
  // not tried yet, or made).
  int folderError = 0;
  // Why an ending of the process would not wait for a rewrite in place
  // (files/signals.h); empty when it waits.
  std::string noEndingWaits;
};

// The ways a target is written.
enum class OutputWay { kRefused, kReplace, kCopyIn, kInPlace, kStdout };

struct OutputPlan {
  OutputWay way = OutputWay::kRefused;
  std::string refusal;  // kRefused: the words
  // Written to a private temporary file first and copied to the target on
  // commit: a copy-in, and a device, FIFO or standard output written by
  // name.
  bool spooled = false;
  // kReplace of an existing file: its mode and owner are kept.
  bool keepsOldFile = false;
};

// The plan for a target of these facts, by the rules above; `byName` when
// the writer needs a file name. Refused: a folder ("is a directory"), a
// status that cannot be had (the system's reason), a new file where its
// folder takes none ("cannot create the file: ..."), a file replaced where
// no temporary folder can be made beside it for another reason than
// permission ("cannot create a temporary file: ..."), a file to rewrite in
// place where an ending would not wait for it ("cannot be rewritten in
// place safely: ...; the file is unchanged").
OutputPlan planOutput(const TargetFacts& facts, bool byName);

class SafeOutput {
 public:
  SafeOutput() = default;
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;
  ~SafeOutput() { abandon(); }

  // Gets ready to write `target`. With `byName` the writer needs a file name
  // (the module's save opens it itself): path() gives one. Without, stream()
  // is where to write. False with words in *why: planOutput's, "cannot open
  // it for writing: ...", "cannot read its old contents to keep them: ...",
  // "cannot follow the link: ...", or the system's reason.
  bool begin(const std::string& target, bool byName, std::string* why);
  FILE* stream() const { return stream_; }
  const std::string& path() const { return temporary_.path(); }
  // Words for the user that begin() found, to print (with the target's
  // name) whether or not the output succeeds: a warning that an earlier
  // rewrite in place of the target left its old contents in a kept copy
  // (files/copy_in.h). Empty mostly.
  const std::string& notice() const { return notice_; }
  // Puts the output in place. False with words in *why, the old file as it
  // was (one written in place, a device or a FIFO, has what was written so
  // far; one rewritten in place may have its old contents in a kept copy
  // that the words name: files/copy_in.h).
  bool commit(std::string* why);
  // Drops what was written; an existing target is left as it was.
  void abandon();

 private:
  bool prepareReplace(const std::string& target, TargetFacts* facts, bool byName, std::string* why);
  bool prepare(bool byName, std::string* why);
  bool openStream(std::string* why);
  bool copyOut(std::string* why);
  OutputPlan plan_;
  std::string notice_;
  std::string target_;       // the file renamed over, symbolic links followed
  TemporaryFile temporary_;  // beside the target, or a private spool
  FILE* stream_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // stream_'s, for large writes
  int fd_ = -1;                     // the target opened in place
};

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_SAFE_OUTPUT_H
