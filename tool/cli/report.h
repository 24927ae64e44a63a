// SPDX-License-Identifier: MIT
// How rastool reports: one line on standard error per failure, and JSON
// strings for --json.
#ifndef RASFLT_TOOL_CLI_REPORT_H
#define RASFLT_TOOL_CLI_REPORT_H

#include <stdint.h>

#include <string>

namespace rastool {

// The words of a conversion that could not have the memory it needed.
constexpr char kNoMemoryForImage[] = "not enough memory for the image";

// The name the lines give an operand: "standard input" for "-" as an
// input, "standard output" for "-" as an output, else the operand itself.
std::string operandName(const std::string& operand, bool output = false);

// "rastool: NAME: WHAT" on standard error, written as one line. With WHAT
// as a C string it takes no memory: for the words of a shortage of it.
void printLine(const std::string& name, const std::string& what);
void printLine(const std::string& name, const char* what);
// The progress line (commands/progress.h) is drawn through these, so that
// no line lands behind it: a line printed while it is shown clears it
// first (its next tick draws it again below). drawProgressLine shows
// "\rTEXT" to the end of the line; clearProgressLine takes it away.
void drawProgressLine(const char* text);
void clearProgressLine();

// printLine(), then false: for a step that reports its own failure.
bool printFailure(const std::string& name, const std::string& what);
// printLine(), then 1: the exit status of a command that failed.
int printFailureStatus(const std::string& name, const std::string& what);

// "1 byte", "2 bytes": `n` and `thing`, which takes an "s" for any count
// but one ("0 bytes").
std::string counted(uint64_t n, const char* thing);

// `s` as a JSON string literal, quotes included, valid UTF-8 whatever `s`
// holds: each byte that is not part of a UTF-8 sequence becomes \u00XX.
std::string jsonString(const std::string& s);

}  // namespace rastool

#endif  // RASFLT_TOOL_CLI_REPORT_H
