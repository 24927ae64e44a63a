// SPDX-License-Identifier: MIT
// Temporary files, each alone in a folder of its own that this process made
// and removes again, listed where the signal handling of files/signals.h
// finds them.
//
// The module creates its output by name, from whatever thread converts, at
// a moment the tool does not choose. A file beside the target could be made
// again after the clean-up of a signal removed it; a file in a folder of its
// own cannot: the clean-up removes the folder too, and a create in a folder
// that is gone fails (ENOENT). The kept copy of a file rewritten in place
// (files/copy_in.h) is one too, in a folder of a telling name, which the
// clean-up leaves while the rewrite needs it.
#ifndef RASFLT_TOOL_FILES_TEMPORARY_FILE_H
#define RASFLT_TOOL_FILES_TEMPORARY_FILE_H

#include <string>

namespace rastool {

// A file <folder>/<name> in a folder this process made (of a unique name,
// or of one that says what it holds). The
// file itself is made by whoever writes it first (the module by name, or
// the tool); the folder takes no one else's files (it is the user's alone).
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { remove(); }

  // Makes a folder beside `target`, named after it (a dot, as much of the
  // target's name as a file name can hold with the rest, ".tmp" and six
  // unique characters), for a file of the target's own name: on the
  // target's file system, so that the file can be renamed into its place.
  // False with words in *why ("cannot create a temporary file: " and the
  // system's reason; errno is left as the system set it).
  bool makeBeside(const std::string& target, std::string* why);
  // Makes one in the private temporary folder (TMPDIR, else the system's):
  // rastool-XXXXXX/`name`. Words in *why as makeBeside.
  bool makePrivate(const std::string& name, std::string* why);
  // Makes the folder `folder` itself, for a file `name`: a name that tells
  // what it holds, rather than a unique one. Words in *why as makeBeside
  // (errno EEXIST where the folder is there already).
  bool makeNamed(const std::string& folder, const std::string& name, std::string* why);
  const std::string& path() const { return path_; }
  bool made() const { return slot_ >= 0; }
  // Renames the folder, file and all, to `folder`, a name of the same
  // length. False with errno set, nothing changed.
  bool renameFolder(const std::string& folder);
  // While needed, the clean-up at the end of the process leaves the file
  // and its folder where they are. Async-signal-safe.
  void setNeeded(bool needed);
  // Renames the file over `target` (replacing it, the same file system) and
  // removes the folder. False with the system's words in *why, the file and
  // its folder still there (remove() takes them).
  bool moveOver(const std::string& target, std::string* why);
  // Forgets the file and its folder without removing them (kept on purpose).
  void release();
  // Removes the file and the folder.
  void remove();

 private:
  bool make(const std::string& folder, const std::string& name, bool unique, std::string* why);
  std::string path_;
  int slot_ = -1;
};

// `target`'s folder and a name for something of its own beside it: a dot,
// as much of the target's name as a file name can hold with `added`
// characters more, and `suffix`, the first of those characters.
std::string besideName(const std::string& target, const std::string& suffix, size_t added);
// The file name at the end of `path`.
std::string nameOf(const std::string& path);

// Removes every temporary file of the process and its folder but those
// needed, and lets no new one be made: for the end of the process by a
// signal or a fatal error. Async-signal-safe on POSIX systems; with
// `fromHandler` (inside an asynchronous signal handler, which may have
// interrupted a thread making one) it does not wait for the list.
void removeAllTemporaries(bool fromHandler);

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_TEMPORARY_FILE_H
