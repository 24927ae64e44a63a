// Batches: every operand converted into one output folder, on several
// threads.
#ifndef RASFLT_TOOL_COMMANDS_BATCH_H
#define RASFLT_TOOL_COMMANDS_BATCH_H

#include <functional>
#include <string>

#include "tool/cli/options.h"
#include "tool/images/image_io.h"

namespace rastool {

// The file name extension of `format`'s files (".png", ...).
const char* extensionOf(OutputFormat format);

// Converts every operand into options.outputDir, each under its stem with
// `extension`, on options.jobs threads. Exit status 1 when any failed.
int runBatch(const Options& options, const char* extension, const char* label,
             const std::function<int(const std::string&, const std::string&)>& convert);

// Whether `folder` is a folder; says why not.
bool folderOk(const std::string& folder);

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_BATCH_H
