// SPDX-License-Identifier: MIT
// The rules of a decode's checks and of a batch's names.
#include "tool/commands/plans.h"

#include <unordered_map>

#include "raster/header.h"
#include "raster/rows.h"
#include "tool/reading/findings.h"

namespace rastool {

LoadPlan planLoad(const RasterFacts& facts, const FltFormatInfo& probed, uint64_t maxPixels,
                  bool partial, bool padAlpha) {
  LoadPlan plan;
  const auto refuse = [&plan](std::string words) {
    plan.lines.push_back(std::move(words));
    plan.refused = true;
    return plan;
  };
  const auto warn = [&plan](const std::string& words) {
    if (!words.empty()) plan.lines.push_back("warning: " + words);
  };
  if (probed.width <= 0 || probed.height <= 0) return refuse("image has no pixels");
  // The module reads only the low 16 bits of the header's fields: a width
  // or height above them would give a part of the image as if it were all.
  const bool refused = sizeAbove16Bits(facts);
  for (const Finding& f : fieldFindings(facts)) {
    if (refused) plan.lines.push_back(f.words);
    if (!refused) warn(f.words);
  }
  if (refused) return refuse("refused: its width or height is beyond what the module reads");
  const uint64_t pixels = uint64_t(probed.width) * uint64_t(probed.height);
  if (pixels > maxPixels) {
    return refuse(std::to_string(probed.width) + " x " + std::to_string(probed.height) +
                  " pixels is more than --max-pixels " + std::to_string(maxPixels));
  }
  warn(facts.wordsOf(FindingCode::kUnknownType));
  // The loader trusts the pixel data: a file that ends early would give rows
  // of whatever no read supplied. Say so before anything is written, and
  // with --partial write zeros in their place, the rows as the file lays
  // them out, and no more of a byte-run stream loaded than it holds.
  if (!facts.complete) {
    const bool runs = facts.header.type == rasflt::kTypeByteEncoded;
    const std::string words = runs ? facts.wordsOf(FindingCode::kRunsEndEarly)
                                   : facts.wordsOf(FindingCode::kEndsInPixels);
    if (!partial) return refuse(words);
    warn(words + "; the rest of the image is written as zeros");
    plan.present = facts.present;
    if (facts.fileStride != facts.rowStride) plan.stride = facts.fileStride;
    if (runs && facts.rowStride > 0) {
      const uint64_t held = (facts.present + facts.rowStride - 1) / facts.rowStride;
      plan.loadRows = static_cast<uint32_t>(held > 0 ? held : 1);
    }
  }
  // Rows without fill bytes where ras_length counts padded ones: the
  // module's reading, or with --partial that of a padded file cut short.
  const std::string unpadded = facts.wordsOf(FindingCode::kUnpaddedOrCut);
  if (!unpadded.empty() && partial) {
    warn("rows read as padded rows of a file cut short (ras_length " +
         std::to_string(facts.stored.at(rasflt::kFieldLength)) +
         " counts them padded); the rest of the image is written as zeros");
    plan.present = facts.dataBytes;
    plan.stride = rasflt::evenRowStride(facts.rowBytes);
  } else {
    warn(unpadded);
  }
  if (!padAlpha) warn(facts.wordsOf(FindingCode::kPadVaries));
  warn(facts.wordsOf(FindingCode::kIndexBeyondMap));
  return plan;
}

std::string stemOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::vector<std::string> batchOutputs(const std::vector<std::string>& inputs,
                                      const std::string& folder, const char* extension) {
  std::string at = folder;
  if (at.back() != '/' && at.back() != '\\') at += '/';
  std::vector<std::string> outputs;
  for (const std::string& in : inputs) outputs.push_back(at + stemOf(in) + extension);
  return outputs;
}

BatchPlan planBatch(const std::vector<std::string>& outputs,
                    const std::vector<FileIdentity>& inputs,
                    const std::vector<FileIdentity>& existing, bool foldCase) {
  BatchPlan plan;
  plan.jobs.resize(outputs.size());
  // An output that exists and is one of the inputs (its own or another's)
  // is refused, whatever the names; such a job clashes with no other.
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = 0; j < inputs.size() && plan.jobs[i].overwrites == SIZE_MAX; ++j) {
      if (sameFile(existing[i], inputs[j])) plan.jobs[i].overwrites = j;
    }
  }
  std::unordered_map<std::string, size_t> firstNamed;
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (plan.jobs[i].overwrites != SIZE_MAX) continue;
    std::string key = outputs[i];
    for (char& c : key) {
      if (foldCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto named = firstNamed.emplace(key, i);
    size_t first = named.second ? i : named.first->second;
    for (size_t j = 0; j < i && first == i; ++j) {
      if (plan.jobs[j].overwrites == SIZE_MAX && sameFile(existing[i], existing[j])) first = j;
    }
    if (first != i) plan.clashes.push_back(BatchClash{first, i});
  }
  return plan;
}

}  // namespace rastool
