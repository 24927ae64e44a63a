// rastool: converts and inspects Sun raster files through the filter module,
// exactly as an imaging host does.
#include <stdio.h>

#include <new>
#include <string>

#include "refhost/module.h"
#include "tool/cli/options.h"
#include "tool/cli/report.h"
#include "tool/colour/quantise.h"
#include "tool/commands/batch.h"
#include "tool/commands/check.h"
#include "tool/commands/commands.h"
#include "tool/files/atomic_file.h"

#if defined(_WIN32)
// The mingw start-up code expands wildcards (*.ras) on the command line.
extern "C" {
int _dowildcard = -1;
}
#endif

// Out of memory outside a command (the options, the module) ends here with
// a message too.
int main(int argc, char** argv) try {
  rastool::Options options;
  const int parsed = rastool::parseOptions(argc, argv, &options);
  if (parsed >= 0) return parsed;
  if (options.help) {
    rastool::printHelp();
    return 0;
  }
  if (options.version) {
    printf("rastool %s (%s%s)\n", RASFLT_VERSION, rastool::havePng() ? "PNG, " : "no PNG, ",
           rastool::quantiserName());
    return 0;
  }
  rastool::installCleanupHandlers();
  if (const int refused = rastool::refuseTerminals(options)) return refused;
  if (options.command == rastool::Command::kCheck) return rastool::runCheck(options);
  refhost::Module module;
  std::string error;
  if (!refhost::openModule(&module, &error)) {
    fprintf(stderr, "rastool: %s\n", error.c_str());
    return 1;
  }
  int status = 1;
  try {
    switch (options.command) {
      case rastool::Command::kInfo: status = rastool::runInfo(module, options); break;
      case rastool::Command::kDecode: status = rastool::runDecode(module, options); break;
      case rastool::Command::kEncode: status = rastool::runEncode(module, options); break;
      default: break;
    }
  } catch (const std::bad_alloc&) {
    rastool::fail(options.operands.empty() ? "rastool" : options.operands[0],
                  "not enough memory for the image");
  }
  refhost::closeModule(&module);
  return status;
} catch (const std::bad_alloc&) {
  fputs("rastool: not enough memory to start\n", stderr);
  return 1;
}
