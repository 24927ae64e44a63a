// Files rastool writes and reads without surprises:
//
// - SafeOutput: a new file or a regular file with one link is written to a
//   temporary file beside it and renamed over it only on commit(), keeping
//   the old file's mode (and owner, where permitted); a symbolic link is
//   followed to its target. A device, a FIFO, a socket or a file with
//   several links is opened and written in place, never replaced. "-" is
//   standard output.
// - SpooledInput: "-" or an input that is not a regular file (a FIFO, a
//   device, a process substitution) is read once into a private temporary
//   file, since the module opens its files by name.
// - Every temporary file is removed when the object goes, and on SIGINT,
//   SIGTERM and SIGHUP once installCleanupHandlers() has run.
#ifndef RASFLT_TOOL_FILES_ATOMIC_FILE_H
#define RASFLT_TOOL_FILES_ATOMIC_FILE_H

#include <stdio.h>

#include <string>

namespace rastool {

// Removes the process's temporary files on SIGINT, SIGTERM and SIGHUP, then
// ends the process by the same signal.
void installCleanupHandlers();

// A uniquely named file this process created and removes again.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { remove(); }

  // Creates an empty file named `stem` plus a unique suffix. False with
  // words in *why.
  bool create(const std::string& stem, std::string* why);
  // Creates one in the private temporary folder (TMPDIR, else the system's).
  bool createPrivate(std::string* why);
  const std::string& path() const { return path_; }
  bool made() const { return slot_ >= 0; }
  // Forgets the file without removing it (it was renamed into place).
  void release();
  void remove();

 private:
  std::string path_;
  int slot_ = -1;
};

class SafeOutput {
 public:
  SafeOutput() = default;
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;
  ~SafeOutput() { abandon(); }

  // Gets ready to write `target`. With `byName` the writer needs a file name
  // (the module's save opens it itself): path() gives one. Without, stream()
  // is where to write. False with words in *why.
  bool begin(const std::string& target, bool byName, std::string* why);
  FILE* stream() const { return stream_; }
  const std::string& path() const { return temporary_.path(); }
  // Puts the output in place. False with words in *why.
  bool commit(std::string* why);
  // Drops what was written; an existing target is left as it was (one
  // written in place has what was written so far).
  void abandon();

 private:
  enum class Mode { kNone, kReplace, kInPlace, kStdout };
  bool copySpool(int fd, bool truncate, std::string* why);
  Mode mode_ = Mode::kNone;
  std::string target_;       // the file renamed over, symbolic links followed
  TemporaryFile temporary_;  // beside the target, or a private spool
  bool spooled_ = false;     // in place or to standard output, through temporary_
  FILE* stream_ = nullptr;
  int fd_ = -1;  // the target opened in place
  bool hadFile_ = false;
  unsigned oldMode_ = 0;
  long owner_ = -1;
  long group_ = -1;
};

class SpooledInput {
 public:
  // Readies `name` for reading by name. False with words in *why: the
  // system's reason, or "is a directory".
  bool open(const std::string& name, std::string* why);
  // The path to read: `name` itself for a regular file, else the spool.
  const std::string& path() const { return spool_.made() ? spool_.path() : name_; }
  // The name for messages ("standard input" for "-").
  std::string displayName() const { return name_ == "-" ? "standard input" : name_; }

 private:
  std::string name_;
  TemporaryFile spool_;
};

// What inputProblem found `name` to be.
enum class InputKind { kReadable, kFolder, kUnreadable };

// Words for why `name` cannot be read, or an empty string: the system's
// reason, or "is a directory". With `kind`, also which of the three it is.
std::string inputProblem(const std::string& name, InputKind* kind = nullptr);

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_ATOMIC_FILE_H
