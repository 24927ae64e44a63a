// SPDX-License-Identifier: MIT
// Batches, and the checks of the names every conversion is given.
#include "tool/commands/batch.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <exception>
#include <new>
#include <vector>

#include "refhost/memory.h"
#include "tool/cli/report.h"
#include "tool/commands/plans.h"
#include "tool/commands/progress.h"
#include "tool/platform/file_ops.h"
#include "tool/platform/system.h"
#include "tool/platform/threads.h"

namespace rastool {

namespace {

// `path`'s last extension in lower case, dot included; empty without one.
std::string extensionIn(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A leading dot is part of the name, as in stemOf, so ".png" has no extension here.
  if (dot == std::string::npos || dot == 0) return std::string();
  std::string extension = name.substr(dot);
  for (char& c : extension) {
    // Only ASCII letters are changed, which keeps the result independent of the locale; "A.PNG"
    // gives ".png", ready for the exact comparisons in oneOf.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// The extensions raster files go by, and those of the formats decode writes.
const char* const kRasterExtensions[] = {".ras", ".rs", ".sun", ".im1", ".im8", ".im24", ".im32"};
const char* const kImageExtensions[] = {".png", ".pbm", ".pgm", ".ppm", ".pnm", ".pam"};

// N is deduced from the array, so lists of different lengths share this code and none needs a
// separate count.
template <size_t N>
bool oneOf(const std::string& extension, const char* const (&list)[N]) {
  for (const char* e : list) {
    if (extension == e) return true;
  }
  return false;
}

bool isPnmKind(const std::string& extension) {
  return extension == ".pbm" || extension == ".pgm" || extension == ".ppm" || extension == ".pnm";
}

// The format written, in words, by its extension.
std::string formatWords(const std::string& written) {
  if (written == ".ras") return "a Sun raster file";
  std::string name = written.substr(1);
  // Expects lower-case letters after the dot, as extensionOf returns them: ".ppm" becomes "PPM". A
  // digit would be shifted into another character.
  for (char& c : name) c = static_cast<char>(c - 'a' + 'A');
  return name;
}

}  // namespace

const char* extensionOf(OutputFormat format) {
  switch (format) {
    case OutputFormat::kPng: return ".png";
    case OutputFormat::kPbm: return ".pbm";
    case OutputFormat::kPgm: return ".pgm";
    case OutputFormat::kPpm: return ".ppm";
    case OutputFormat::kPnm: return ".pnm";
    case OutputFormat::kPam: return ".pam";
    default: return "";
  }
}

bool outputIsInput(const std::string& out, const std::vector<std::string>& inputs) {
  const FileIdentity output = identityOfPath(out, true);
  if (!output.known) return false;
  for (const std::string& in : inputs) {
    if (!sameFile(output, identityOfPath(in))) continue;
    const bool named = in == out && out != "-";  // the output named as the input
    printLine(operandName(out, true),
              named ? std::string("is the input file") : "is the input file " + operandName(in));
    return true;
  }
  return false;
}

int refuseTerminals(const Options& options) {
  const bool converting =
      options.command == Command::kDecode || options.command == Command::kEncode;
  const bool single = converting && options.outputDir.empty();
  bool readsStdin = false;
  for (size_t i = 0; i < options.operands.size(); ++i) {
    const bool input = !single || i == 0;
    if (input && options.operands[i] == "-") readsStdin = true;
  }
  if (readsStdin && isTerminal(stdin)) {
    fputs("rastool: standard input is a terminal\n", stderr);
    return 2;
  }
  if (single && options.operands.size() == 2 && options.operands[1] == "-" && isTerminal(stdout)) {
    fputs("rastool: will not write image data to a terminal; name an output or redirect\n", stderr);
    return 2;
  }
  return 0;
}

void warnIfNameMisleads(const std::string& out, const std::string& written,
                        const Options& options) {
  if (options.quiet || out == "-") return;
  const std::string extension = extensionIn(out);
  bool misleads = false;
  if (written == ".ras") {
    misleads = !extension.empty() && !oneOf(extension, kRasterExtensions);
  } else if (oneOf(extension, kImageExtensions) || oneOf(extension, kRasterExtensions)) {
    misleads = extension != written && !(isPnmKind(extension) && isPnmKind(written) &&
                                         (extension == ".pnm" || written == ".pnm"));
  }
  if (misleads) {
    printLine(
        out, "warning: the name ends in " + extension + " but the file is " + formatWords(written));
  }
}

namespace {

// Says of each file not `reported` that it was not converted, the batch
// short of memory before it was; 1.
int noMemoryForBatch(const std::vector<std::string>& files, const std::vector<char>& reported) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (i >= reported.size() || reported[i] == 0)
      printLine(files[i], "not converted: not enough memory for the batch");
  }
  return 1;
}

}  // namespace

int runBatch(const Options& options, const char* extension, const char* label,
             const std::function<int(const std::string&, const std::string&)>& convert) {
  const std::vector<std::string>& files = options.operands;
  std::vector<std::string> outputs;
  BatchPlan plan;
  std::vector<char> reported;  // each file's conversion ran, or its failure was said
  try {
    outputs = batchOutputs(files, options.outputDir, extension);
    std::vector<FileIdentity> inputs, existing;
    for (size_t i = 0; i < files.size(); ++i) {
      inputs.push_back(identityOfPath(files[i]));
      existing.push_back(identityOfPath(outputs[i], true));
    }
    plan = planBatch(outputs, inputs, existing, isWindowsBuild());
    // Before any conversion: two inputs that would write one file.
    for (const BatchClash& c : plan.clashes) {
      printLine(outputs[c.second], "the output of both " + files[c.first] + " and " +
                                       files[c.second] + "; no file converted");
    }
    reported.assign(files.size(), 0);
  } catch (const std::bad_alloc&) {
    return noMemoryForBatch(files, reported);
  }
  if (!plan.clashes.empty()) return 1;
  // One file after another on the same threads: each reuses the memory
  // the one before gave back.
  refhost::keepFreedMemory();
  std::atomic<int> failures{0};
  Progress progress(options.quiet, label, files.size(), "files");
  try {
    runParallel(options.jobs, files.size(), [&](size_t i) {
      // Each file fails alone, named, whatever stops it; the others go on.
      // The words of a shortage of memory take none.
      int status = 1;
      try {
        if (plan.jobs[i].overwrites < files.size()) {
          printLine(outputs[i], "is the input file " + files[plan.jobs[i].overwrites]);
        } else {
          status = convert(files[i], outputs[i]);
        }
      } catch (const std::bad_alloc&) {
        printLine(files[i], kNoMemoryForImage);
      } catch (const std::exception& e) {
        printLine(files[i], e.what());
      }
      if (status != 0) failures.fetch_add(1);
      reported[i] = 1;
      progress.advance();
    });
  } catch (const std::bad_alloc&) {
    // No memory to start the work (the calls that ran are done).
    return noMemoryForBatch(files, reported);
  }
  return failures.load() == 0 ? 0 : 1;
}

bool folderOk(const std::string& folder) {
  int error = 0;
  const FileKind kind = kindOf(folder, &error);
  if (kind == FileKind::kDirectory) return true;
  printLine(folder, kind == FileKind::kMissing ? strerror(error) : "is not a folder");
  return false;
}

}  // namespace rastool
