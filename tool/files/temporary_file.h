// SPDX-License-Identifier: MIT
// Temporary files: each uniquely named, created by this process and removed
// again, and listed where the signal handling of files/signals.h finds them.
#ifndef RASFLT_TOOL_FILES_TEMPORARY_FILE_H
#define RASFLT_TOOL_FILES_TEMPORARY_FILE_H

#include <string>

namespace rastool {

// A uniquely named file this process created and removes again.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { remove(); }

  // Creates an empty file beside `target`, named after it: a dot, as much
  // of the target's name as a file name can hold with the rest, ".tmp" and
  // a unique suffix. False with words in *why ("cannot create a temporary
  // file: " and the system's reason; errno is left as the system set it).
  bool createBeside(const std::string& target, std::string* why);
  // Creates one in the private temporary folder (TMPDIR, else the
  // system's), with words in *why as createBeside.
  bool createPrivate(std::string* why);
  const std::string& path() const { return path_; }
  bool made() const { return slot_ >= 0; }
  // Forgets the file without removing it (it was renamed into place, or is
  // kept on purpose).
  void release();
  void remove();

 private:
  bool create(const std::string& stem, std::string* why);
  std::string path_;
  int slot_ = -1;
};

// Removes every temporary file of the process and lets no new one be made:
// for the end of the process by a signal or a fatal error. Safe on any
// thread; with `fromHandler` (inside an asynchronous signal handler, which
// may have interrupted a thread making one) it does not wait for the list.
void removeAllTemporaries(bool fromHandler);

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_TEMPORARY_FILE_H
