// SPDX-License-Identifier: MIT
// check: the findings of each file's reading, as lines or JSON.
#include "tool/commands/check.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "tool/cli/report.h"
#include "tool/reading/reading.h"

namespace rastool {
namespace {

// What check says of one file: the words of a failure, or the findings.
struct CheckRecord {
  std::string name;
  // Empty stands for a file that was read: the printing and the exit status below tell failure
  // from success by this string alone.
  std::string error;
  std::vector<std::string> problems;
};

// The words are copied into the record, because the reading they come from ends with this
// function.
CheckRecord recordOf(const std::string& operand) {
  CheckRecord record;
  RasterReading input;
  const bool read = input.read(operand, Look::kEverything);
  record.name = operandName(operand);
  if (!read) {
    record.error = input.facts().why;
    return record;
  }
  for (const Finding& f : input.facts().findings) record.problems.push_back(f.words);
  return record;
}

// Expects a record without an error: a failed reading has no problems either and would print as
// sound.
void printText(const CheckRecord& r) {
  if (r.problems.empty()) printf("%s: sound\n", r.name.c_str());
  for (const std::string& p : r.problems) printf("%s: %s\n", r.name.c_str(), p.c_str());
}

// The comma goes before every object but the first, so the last one needs no special case.
void printJson(const CheckRecord& r, bool first) {
  printf("%s\n  {\"file\": %s", first ? "" : ",", jsonString(r.name).c_str());
  if (!r.error.empty()) {
    printf(", \"error\": %s}", jsonString(r.error).c_str());
    return;
  }
  std::string list = "[";
  for (size_t i = 0; i < r.problems.size(); ++i)
    list += (i == 0 ? "" : ", ") + jsonString(r.problems[i]);
  list += "]";
  printf(", \"sound\": %s, \"problems\": %s}", r.problems.empty() ? "true" : "false", list.c_str());
}

}  // namespace

int runCheck(const Options& options) {
  const std::vector<std::string>& files = options.operands;
  int status = 0;
  if (options.json) printf("[");
  for (size_t i = 0; i < files.size(); ++i) {
    const CheckRecord record = recordOf(files[i]);
    // Printed with --json too, beside the object's own error member.
    if (!record.error.empty()) printLine(record.name, record.error);
    // Nothing sets this back to 0, so a sound file after a bad one leaves the status at 1.
    if (!record.error.empty() || !record.problems.empty()) status = 1;
    if (options.json)
      printJson(record, i == 0);
    else if (record.error.empty())
      printText(record);
  }
  // Without files the output is "[]"; otherwise the bracket closes on its own line.
  if (options.json) printf("%s]\n", files.empty() ? "" : "\n");
  return status;
}

}  // namespace rastool
