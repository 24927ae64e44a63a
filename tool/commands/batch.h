// SPDX-License-Identifier: MIT
// Batches: every operand converted into one output folder, on several
// threads. And the checks every conversion makes of the names it is given,
// alone or in a batch: an output that is an input, a terminal where image
// data would go, a name that says another format.
#ifndef RASFLT_TOOL_COMMANDS_BATCH_H
#define RASFLT_TOOL_COMMANDS_BATCH_H

#include <functional>
#include <string>
#include <vector>

#include "tool/cli/options.h"
#include "tool/images/image_io.h"

namespace rastool {

// The file name extension of `format`'s files (".png", ...).
const char* extensionOf(OutputFormat format);

// Converts every operand into options.outputDir, each under its stem with
// `extension`, on options.jobs threads, by planBatch's plan: where two
// inputs would write one output, nothing is converted (a line names both);
// an output that is one of the inputs is refused before anything is
// written, the others converted. Exit status 1 when any failed.
int runBatch(const Options& options, const char* extension, const char* label,
             const std::function<int(const std::string&, const std::string&)>& convert);

// Whether `folder` is a folder; says why not.
bool folderOk(const std::string& folder);

// True, after "OUT: is the input file" on standard error, when the output
// `out` is one of `inputs` (the same file, by whatever name or link).
bool outputIsInput(const std::string& out, const std::vector<std::string>& inputs);

// 0, or 2 after one line on standard error when the command would read
// image data from a terminal on standard input or write it to one on
// standard output.
int refuseTerminals(const Options& options);

// A warning line, unless -q, when the name `out` ends in the extension of
// another image format than the one written (`written`, the extension of
// the written format: ".ppm", ".ras", ...). The file is still written.
void warnIfNameMisleads(const std::string& out, const std::string& written, const Options& options);

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_BATCH_H
