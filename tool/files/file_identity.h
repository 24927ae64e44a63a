// Which file a name means, and whether a standard stream is a terminal: the
// few facts about files that POSIX systems and Windows give in different
// ways, each one function with the two ways side by side.
#ifndef RASFLT_TOOL_FILES_FILE_IDENTITY_H
#define RASFLT_TOOL_FILES_FILE_IDENTITY_H

#include <stdint.h>

#include <string>

namespace rastool {

// A file as the system knows it whatever its names: device and inode on
// POSIX systems, volume serial number and file index on Windows.
struct FileIdentity {
  bool known = false;    // false when the file does not exist or cannot be asked
  bool regular = false;  // a regular file (not a device, a FIFO, a folder)
  uint64_t volume = 0;
  uint64_t index = 0;
};

// The file `name` means, symbolic links followed. "-" means standard input
// for an input and standard output for an output.
FileIdentity identityOf(const std::string& name, bool asOutput);

// True when both are known and the same regular file: the one kind that
// writing can destroy before it is read (a device or a FIFO may well be
// read and written at once).
bool sameFile(const FileIdentity& a, const FileIdentity& b);

bool standardInputIsTerminal();
bool standardOutputIsTerminal();

}  // namespace rastool

#endif  // RASFLT_TOOL_FILES_FILE_IDENTITY_H
