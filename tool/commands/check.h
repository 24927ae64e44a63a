// SPDX-License-Identifier: MIT
// check: every way each raster file departs from the format.
#ifndef RASFLT_TOOL_COMMANDS_CHECK_H
#define RASFLT_TOOL_COMMANDS_CHECK_H

#include "tool/cli/options.h"

namespace rastool {

// Prints the findings of every operand ("NAME: sound" for a file with
// none), as text or with --json as JSON. Reads the files itself, without
// the module. Returns the exit status: 0, or 1 when any file could not be
// read or has a finding.
int runCheck(const Options& options);

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_CHECK_H
