// Inspecting raster files: `info` (what the module and the header say) and
// `check` (every way the file departs from the format).
#ifndef RASFLT_TOOL_COMMANDS_CHECK_H
#define RASFLT_TOOL_COMMANDS_CHECK_H

#include <string>
#include <vector>

#include "refhost/diagnose.h"
#include "refhost/module.h"
#include "tool/cli/options.h"

namespace rastool {

// Every way the file at `path` (its facts read by readFileFacts) departs
// from the format, in words, as `check` prints them; empty for a sound file.
// Some problems end the list early (the rest cannot be judged).
std::vector<std::string> findProblems(const char* path, const refhost::FileFacts& facts);

// Each returns the exit status: 0, or 1 when any file failed.
int runInfo(const refhost::Module& module, const Options& options);
// Reads the files itself, without the module: exit status 1 also when any
// file has a problem.
int runCheck(const Options& options);

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_CHECK_H
