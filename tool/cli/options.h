// SPDX-License-Identifier: MIT
// rastool's command line: the commands, their options and the help text.
#ifndef RASFLT_TOOL_CLI_OPTIONS_H
#define RASFLT_TOOL_CLI_OPTIONS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tool/images/image_io.h"

namespace rastool {

enum class Command { kNone, kInfo, kCheck, kDecode, kEncode };

// The command line, parsed.
struct Options {
  Command command = Command::kNone;
  bool help = false;
  bool version = false;
  bool json = false;                                 // info, check: --json
  bool map = false;                                  // info: --map
  bool rle = false;                                  // encode: --rle
  int32_t depth = 0;                                 // encode: --depth; 0 for the default choice
  OutputFormat format = OutputFormat::kUnknown;      // decode: --format
  std::string outputDir;                             // decode, encode: -o, a batch into this folder
  int jobs = 0;                                      // batches: -j; 0 for one a core
  bool quiet = false;                                // -q: no progress line
  bool verbose = false;                              // -v: what encode chose
  int pngLevel = -1;                                 // decode: --png-level; -1 chooses by the rows
  refhost::PadPlace pad = refhost::PadPlace::kAuto;  // decode: --pad
  bool padAlpha = false;                             // decode: --pad=alpha, the pad byte as alpha
  bool partial = false;                              // decode: --partial, salvage a cut file
  uint64_t maxPixels = kDefaultMaxPixels;            // decode, encode: --max-pixels
  std::vector<std::string> operands;
};

// Parses argv into *options. Returns -1 when the command can run, else the
// exit status (2 after a usage message on standard error).
int parseOptions(int argc, char** argv, Options* options);

// The --help text on standard output.
void printHelp();

}  // namespace rastool

#endif  // RASFLT_TOOL_CLI_OPTIONS_H
