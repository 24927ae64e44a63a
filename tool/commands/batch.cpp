// SPDX-License-Identifier: MIT
#include "tool/commands/batch.h"

#include <stdio.h>

#include <atomic>
#include <new>
#include <unordered_map>
#include <vector>

#include "refhost/memory.h"
#include "tool/cli/report.h"
#include "tool/files/file_identity.h"
#include "tool/files/spooled_input.h"
#include "tool/platform/progress.h"
#include "tool/platform/threads.h"

namespace rastool {

namespace {

// `path`'s file name without its folder and its last extension.
std::string stemOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// `path`'s last extension in lower case, dot included; empty without one.
std::string extensionIn(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  std::string extension = name.substr(dot);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// The extensions raster files go by, and those of the formats decode writes.
const char* const kRasterExtensions[] = {".ras", ".rs", ".sun", ".im1", ".im8", ".im24", ".im32"};
const char* const kImageExtensions[] = {".png", ".pbm", ".pgm", ".ppm", ".pnm", ".pam"};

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
  const FileIdentity output = identityOf(out, true);
  if (!output.known) return false;
  for (const std::string& in : inputs) {
    if (!sameFile(output, identityOf(in, false))) continue;
    fail(out, in == out ? std::string("is the input file") : "is the input file " + in);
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
  if (readsStdin && standardInputIsTerminal()) {
    fputs("rastool: standard input is a terminal\n", stderr);
    return 2;
  }
  if (single && options.operands.size() == 2 && options.operands[1] == "-" &&
      standardOutputIsTerminal()) {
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
    fail(out,
         "warning: the name ends in " + extension + " but the file is " + formatWords(written));
  }
}

int runBatch(const Options& options, const char* extension, const char* label,
             const std::function<int(const std::string&, const std::string&)>& convert) {
  const std::vector<std::string>& files = options.operands;
  std::string folder = options.outputDir;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  std::vector<std::string> outputs(files.size());
  std::unordered_map<std::string, size_t> firstWith;
  std::vector<bool> clash(files.size(), false);
  for (size_t i = 0; i < files.size(); ++i) {
    outputs[i] = folder + stemOf(files[i]) + extension;
    const auto seen = firstWith.emplace(outputs[i], i);
    if (!seen.second) clash[i] = true;
  }
  // Before anything is written: an output that exists and is one of the
  // inputs (its own or another's) is refused, whatever the names.
  std::vector<FileIdentity> inputs(files.size());
  for (size_t i = 0; i < files.size(); ++i) inputs[i] = identityOf(files[i], false);
  std::vector<size_t> overwrites(files.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const FileIdentity output = identityOf(outputs[i], true);
    for (size_t j = 0; j < files.size() && output.known; ++j) {
      if (sameFile(output, inputs[j])) {
        overwrites[i] = j;
        break;
      }
    }
  }
  // One file after another on the same threads: each reuses the memory
  // the one before gave back.
  refhost::keepFreedMemory();
  std::atomic<int> failures{0};
  Progress progress(options.quiet, label, files.size(), "files");
  runParallel(options.jobs, files.size(), [&](size_t i) {
    int status = 1;
    if (overwrites[i] < files.size()) {
      fail(outputs[i], "is the input file " + files[overwrites[i]]);
    } else if (clash[i]) {
      fail(files[i], outputs[i] + " is already the output of " + files[firstWith[outputs[i]]]);
    } else {
      // A file without the memory it needs fails alone; the others go on.
      try {
        status = convert(files[i], outputs[i]);
      } catch (const std::bad_alloc&) {
        fail(files[i], "not enough memory for the conversion");
      }
    }
    if (status != 0) failures.fetch_add(1);
    progress.advance();
  });
  return failures.load() == 0 ? 0 : 1;
}

bool folderOk(const std::string& folder) {
  InputKind kind;
  const std::string problem = inputProblem(folder, &kind);
  if (kind == InputKind::kFolder) return true;
  fail(folder, problem.empty() ? std::string("is not a folder") : problem);
  return false;
}

}  // namespace rastool
