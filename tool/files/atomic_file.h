// The files rastool writes and reads, in one include: safe output
// (files/safe_output.h), spooled input (files/spooled_input.h), temporary
// files (files/temporary_file.h), the signals that must not leave them
// (files/signals.h), and which file a name means (files/file_identity.h).
#ifndef RASFLT_TOOL_FILES_ATOMIC_FILE_H
#define RASFLT_TOOL_FILES_ATOMIC_FILE_H

#include "tool/files/file_identity.h"
#include "tool/files/safe_output.h"
#include "tool/files/signals.h"
#include "tool/files/spooled_input.h"
#include "tool/files/temporary_file.h"

#endif  // RASFLT_TOOL_FILES_ATOMIC_FILE_H
