// SPDX-License-Identifier: MIT
#include "refhost/diagnose.h"

#include "refhost/load.h"
#include "refhost/save.h"

namespace refhost {
namespace {

// What each status means to the user, loading and saving: null where that
// direction does not give the status; `withDepth` words are followed by the
// depth.
struct StatusWords {
  int32_t status;
  const char* load;
  const char* save;
  bool withDepth;
};

// One row serves both directions, because a status can mean different things in each:
// FLT_ERR_FORMAT is a foreign file on loading but a failed row copy on saving.
constexpr StatusWords kStatusWords[] = {
    {FLT_ERR_NULL, "internal error: no request", nullptr, false},
    {FLT_ERR_OPEN, "cannot open the file", nullptr, false},
    {FLT_ERR_CREATE, nullptr, "cannot create the file", false},
    {FLT_ERR_READ, "cannot be read", nullptr, false},
    {FLT_ERR_WRITE, nullptr, "cannot write the file (disk full?)", false},
    {FLT_ERR_NOMEM, "not enough memory for the image", "not enough memory for the image", false},
    {FLT_ERR_BPP, "unsupported depth", "unsupported depth", true},
    {FLT_ERR_FORMAT, "not a Sun raster file", "the image's rows could not be copied", false},
    {kTooLarge, "image too large for this host", nullptr, false},
    {kStoppedByHost, "conversion stopped", nullptr, false},
    {kTransferFailed, "cannot be read", nullptr, false},
    {kTooManyColours, nullptr, "too many colours for depth", true},
    {kNoSuchRow, nullptr, "internal error: a row outside the image was asked for", false},
};

// Looks for a row that matches the status and has words for the asked direction. kTooManyColours
// at depth 8 gives "too many colours for depth 8" on saving; on loading its null words make the
// search run on to the message below.
std::string wordsFor(int32_t status, bool saving, int32_t depth) {
  for (const StatusWords& entry : kStatusWords) {
    const char* words = saving ? entry.save : entry.load;
    if (entry.status != status || words == nullptr) continue;
    return entry.withDepth ? std::string(words) + " " + std::to_string(depth) : words;
  }
  // Also reached by a status listed for the other direction only, so the number is the one clue
  // the user gets.
  return "the filter module reported an unknown failure (status " + std::to_string(status) + ")";
}

}  // namespace

std::string statusWords(int32_t status, int32_t depth) { return wordsFor(status, false, depth); }

// The depth shows up only for the rows marked withDepth; for other statuses its value does not
// matter.
std::string describeSaveFailure(int32_t status, int32_t bitsPerPixel) {
  return wordsFor(status, true, bitsPerPixel);
}

}  // namespace refhost
