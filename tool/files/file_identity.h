// SPDX-License-Identifier: MIT
// Which file a name means, and whether a standard stream is a terminal.
#ifndef RASFLT_TOOL_FILES_FILE_IDENTITY_H
#define RASFLT_TOOL_FILES_FILE_IDENTITY_H

#include <string>

#include "tool/platform/file_ops.h"

namespace rastool {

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
