// SPDX-License-Identifier: MIT
// The conversions: `decode` (a raster file to PNG, PNM or PAM) and `encode`
// (PNG, PNM or PAM to a raster file).
#ifndef RASFLT_TOOL_COMMANDS_COMMANDS_H
#define RASFLT_TOOL_COMMANDS_COMMANDS_H

#include <stdint.h>

#include <string>

#include "refhost/module.h"
#include "tool/cli/options.h"
#include "tool/images/image_io.h"

namespace rastool {

// One conversion each; the exit status, 0 or 1 after a failure line. `in`
// may be "-" for standard input, `out` "-" for standard output. A progress
// line only with `showProgress` (not in a batch, which has its own).
int decodeFile(const refhost::Module& module, const std::string& in, const std::string& out,
               OutputFormat format, const Options& options, bool showProgress);
int encodeFile(const refhost::Module& module, const std::string& in, const std::string& out,
               int32_t depth, bool rle, const Options& options, bool showProgress);

// The commands as the command line gives them: one conversion, or with -o
// a batch into a folder.
int runDecode(const refhost::Module& module, const Options& options);
int runEncode(const refhost::Module& module, const Options& options);

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_COMMANDS_H
