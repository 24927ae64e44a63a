// SPDX-License-Identifier: MIT
// The plan SafeOutput follows for a target, from the target's facts alone:
// which way it is written, whether through a private spool, whether the
// old file's mode is kept, and the words of a refusal (a rewrite in place
// among them, where no thread takes the signals).
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tool/files/safe_output.h"

namespace rastool {
namespace {

struct Case {
  const char* name;
  TargetFacts facts;
  bool byName;
  OutputWay way;
  bool spooled;
  bool keepsOldFile;
  std::string refusal;
};

TargetFacts facts(FileKind kind, int error, uint64_t links, int folderError = 0) {
  TargetFacts f;
  f.kind = kind;
  f.error = error;
  f.links = links;
  f.folderError = folderError;
  return f;
}

// The facts of a file that only a rewrite in place can write, where an
// ending of the process would not wait for one.
TargetFacts withoutWaitingEndings(uint64_t links, int folderError) {
  TargetFacts f = facts(FileKind::kRegular, 0, links, folderError);
  f.noEndingWaits = "no thread could be started to take signals";
  return f;
}

TargetFacts standardOutput() {
  TargetFacts f;
  f.standardOutput = true;
  return f;
}

const std::string kDenied = strerror(EACCES);
const std::string kNoRoom = strerror(ENOSPC);
const std::string kNotInPlace =
    "cannot be rewritten in place safely: no thread could be started to take signals; the file is "
    "unchanged";

TEST(OutputPlan, EachTargetItsWay) {
  const FileKind kMissing = FileKind::kMissing, kRegular = FileKind::kRegular;
  const Case cases[] = {
      // A new file, and an existing file of one link: renamed into place.
      {"new", facts(kMissing, ENOENT, 0), false, OutputWay::kReplace, false, false, ""},
      {"new, by name", facts(kMissing, ENOENT, 0), true, OutputWay::kReplace, false, false, ""},
      {"one link", facts(kRegular, 0, 1), true, OutputWay::kReplace, false, true, ""},
      // Several links, or a folder that takes no new file: copied in.
      {"two links", facts(kRegular, 0, 2), false, OutputWay::kCopyIn, true, false, ""},
      {"one link, folder refuses", facts(kRegular, 0, 1, EACCES), true, OutputWay::kCopyIn, true,
       false, ""},
      {"one link, folder refuses (EPERM)", facts(kRegular, 0, 1, EPERM), false, OutputWay::kCopyIn,
       true, false, ""},
      // A device or a FIFO is written in place, through a spool by name.
      {"device", facts(FileKind::kOther, 0, 1), false, OutputWay::kInPlace, false, false, ""},
      {"device, by name", facts(FileKind::kOther, 0, 1), true, OutputWay::kInPlace, true, false,
       ""},
      {"standard output", standardOutput(), false, OutputWay::kStdout, false, false, ""},
      {"standard output, by name", standardOutput(), true, OutputWay::kStdout, true, false, ""},
      // Refusals.
      {"folder", facts(FileKind::kDirectory, 0, 2), false, OutputWay::kRefused, false, false,
       "is a directory"},
      {"no status", facts(kMissing, EACCES, 0), false, OutputWay::kRefused, false, false, kDenied},
      {"new, folder refuses", facts(kMissing, ENOENT, 0, EACCES), true, OutputWay::kRefused, false,
       false, "cannot create the file: " + kDenied},
      {"one link, no room for the folder", facts(kRegular, 0, 1, ENOSPC), true, OutputWay::kRefused,
       false, false, "cannot create a temporary file: " + kNoRoom},
      // A rewrite in place that an ending would not wait for.
      {"two links, no signal thread", withoutWaitingEndings(2, 0), false, OutputWay::kRefused,
       false, false, kNotInPlace},
      {"folder refuses, no signal thread", withoutWaitingEndings(1, EACCES), true,
       OutputWay::kRefused, false, false, kNotInPlace},
      // What no rewrite in place needs goes ahead without.
      {"one link, no signal thread", withoutWaitingEndings(1, 0), true, OutputWay::kReplace, false,
       true, ""},
  };
  for (const Case& c : cases) {
    const OutputPlan plan = planOutput(c.facts, c.byName);
    EXPECT_EQ(static_cast<int>(plan.way), static_cast<int>(c.way)) << c.name;
    EXPECT_EQ(plan.spooled, c.spooled) << c.name;
    EXPECT_EQ(plan.keepsOldFile, c.keepsOldFile) << c.name;
    EXPECT_EQ(plan.refusal, c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace rastool
