// SPDX-License-Identifier: MIT
// rastool: converts and inspects Sun raster files through the filter module,
// exactly as an imaging host does.
#include <stdio.h>

#include <exception>
#include <new>
#include <string>

#include "refhost/module.h"
#include "tool/cli/options.h"
#include "tool/cli/report.h"
#include "tool/colour/quantise.h"
#include "tool/commands/batch.h"
#include "tool/commands/check.h"
#include "tool/commands/commands.h"
#include "tool/commands/info.h"
#include "tool/files/signals.h"

namespace {

// Runs the command through the module. A failure that is thrown (no
// memory, or what a thread handed back) ends it with exit status 1 and
// words naming the first file.
int runWithModule(const rastool::Options& options) {
  refhost::Module module;
  std::string error;
  if (!refhost::openModule(&module, &error)) {
    fprintf(stderr, "rastool: %s\n", error.c_str());
    return 1;
  }
  const std::string name =
      options.operands.empty() ? "rastool" : rastool::operandName(options.operands[0]);
  int status = 1;
  try {
    switch (options.command) {
      case rastool::Command::kInfo: status = rastool::runInfo(module, options); break;
      case rastool::Command::kDecode: status = rastool::runDecode(module, options); break;
      case rastool::Command::kEncode: status = rastool::runEncode(module, options); break;
      default: break;
    }
  } catch (const std::bad_alloc&) {
    rastool::printLine(name, "not enough memory for the image");
  } catch (const std::exception& e) {
    rastool::printLine(name, e.what());
  }
  refhost::closeModule(&module);
  return status;
}

int run(int argc, char** argv) {
  rastool::Options options;
  const int parsed = rastool::parseOptions(argc, argv, &options);
  if (parsed >= 0) return parsed;
  if (options.help) {
    rastool::printHelp();
    return 0;
  }
  if (options.version) {
    printf("rastool %s (PNG, %s)\n", RASFLT_VERSION, rastool::quantiserName());
    return 0;
  }
  rastool::installCleanupHandlers();
  if (const int refused = rastool::refuseTerminals(options)) return refused;
  if (options.command == rastool::Command::kCheck) return rastool::runCheck(options);
  return runWithModule(options);
}

}  // namespace

int main(int argc, char** argv) {
  // What is thrown before a command runs (the options, the module) is a
  // message too, never an abort.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    fputs("rastool: not enough memory for start-up\n", stderr);
  } catch (const std::exception& e) {
    fprintf(stderr, "rastool: %s\n", e.what());
  }
  return 1;
}
