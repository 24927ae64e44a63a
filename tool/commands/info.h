// SPDX-License-Identifier: MIT
// info: what the module and the header say of each raster file.
#ifndef RASFLT_TOOL_COMMANDS_INFO_H
#define RASFLT_TOOL_COMMANDS_INFO_H

#include "refhost/module.h"
#include "tool/cli/options.h"

namespace rastool {

// Prints the facts of every operand, as text or with --json as JSON, and
// with --map the stored colour map. Returns the exit status: 0, or 1 when
// any file could not be read or probed.
int runInfo(const refhost::Module& module, const Options& options);

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_INFO_H
