// SPDX-License-Identifier: MIT
// The rules a conversion follows before anything is written, each a plain
// function over facts already gathered, which the command then prints and
// follows: what a decode refuses and warns of, and the jobs and clashes of
// a batch. No files, no terminal: each rule is tested alone.
#ifndef RASFLT_TOOL_COMMANDS_PLANS_H
#define RASFLT_TOOL_COMMANDS_PLANS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "rasflt/rasflt.h"
#include "tool/platform/file_ops.h"
#include "tool/reading/reading.h"

namespace rastool {

// ---- Decode

// What a decode's checks found before the load: the lines to print, in
// order, each after "rastool: NAME: " (warnings begin "warning: "); whether
// the last of them refuses the file; and how to read what the file holds:
// the bytes of the image that it holds (UINT64_MAX for all), its rows
// `stride` apart (0: as the loader reads them), of which the module is to
// load `loadRows` (UINT32_MAX: every row).
struct LoadPlan {
  std::vector<std::string> lines;
  bool refused = false;
  uint64_t present = UINT64_MAX;
  uint64_t stride = 0;
  uint32_t loadRows = UINT32_MAX;
};

// The plan for loading the file read as `facts`, which the module
// probed as `probed`. Refused: an image of no pixels; a width or height
// above 16 bits (the module would read a part of the image as the whole:
// each such field named first); more pixels than `maxPixels`; pixel data
// that end early, unless `partial` (then a warning, and zeros from where
// they end: the rows as ras_length lays them out where the loader would
// shift them, and of a byte-run stream only the rows it holds loaded).
// Warned of: other fields above 16 bits, an image type the loader reads as
// plain rows, rows read without fill bytes where ras_length counts them
// (with `partial`, read as a padded file cut short), 32-bit pad bytes that
// vary (unless `padAlpha`, which writes them), indices beyond the map.
LoadPlan planLoad(const RasterFacts& facts, const FltFormatInfo& probed, uint64_t maxPixels,
                  bool partial, bool padAlpha = false);

// ---- Batches

// `path`'s file name without its folder and its last extension.
std::string stemOf(const std::string& path);

// The output of each input of a batch into `folder`: its stem and
// `extension` there.
std::vector<std::string> batchOutputs(const std::vector<std::string>& inputs,
                                      const std::string& folder, const char* extension);

// One conversion of a batch: refused where its output is already one of the
// inputs (the index of that input), else to be run.
struct BatchJob {
  size_t overwrites = SIZE_MAX;
};

// Two inputs whose outputs are one file: `second` would write over what
// `first` wrote.
struct BatchClash {
  size_t first;
  size_t second;
};

struct BatchPlan {
  std::vector<BatchJob> jobs;       // one for each input
  std::vector<BatchClash> clashes;  // none: the batch may run
};

// The plan of a batch whose inputs are the files of `inputs` and whose
// outputs are named `outputs` (batchOutputs) and are the files of
// `existing` (unknown where they do not exist yet). A job whose output is
// one of the inputs is refused, and clashes with no other; the outputs of
// two others are one file when their names are the same, letter case aside
// where `foldCase` (a file system that does not tell them apart), or when
// they are the same existing file.
BatchPlan planBatch(const std::vector<std::string>& outputs,
                    const std::vector<FileIdentity>& inputs,
                    const std::vector<FileIdentity>& existing, bool foldCase);

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_PLANS_H
