#include "tool/commands/batch.h"

#include <atomic>
#include <new>
#include <unordered_map>
#include <vector>

#include "tool/cli/report.h"
#include "tool/files/atomic_file.h"
#include "tool/platform/batch.h"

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
  std::atomic<int> failures{0};
  Progress progress(options.quiet, label, files.size(), "files");
  runParallel(options.jobs, files.size(), [&](size_t i) {
    int status = 1;
    if (clash[i]) {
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
