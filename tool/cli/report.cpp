// SPDX-License-Identifier: MIT
// Failure lines, counts in words and JSON strings.
#include "tool/cli/report.h"

#include <stdint.h>
#include <stdio.h>

#include <mutex>

namespace rastool {
namespace {

// Standard error's lines, one at a time, and whether a progress line is
// shown there now.
std::mutex lines;
bool progressShown = false;

// Takes a shown progress line away; `lines` held.
void clearShown() {
  if (!progressShown) return;
  fputs("\r\033[K", stderr);
  progressShown = false;
}

}  // namespace

std::string operandName(const std::string& operand, bool output) {
  if (operand != "-") return operand;
  return output ? "standard output" : "standard input";
}

void printLine(const std::string& name, const std::string& what) { printLine(name, what.c_str()); }

void printLine(const std::string& name, const char* what) {
  std::lock_guard<std::mutex> hold(lines);
  clearShown();
  fprintf(stderr, "rastool: %s: %s\n", name.c_str(), what);
}

void drawProgressLine(const char* text) {
  std::lock_guard<std::mutex> hold(lines);
  fprintf(stderr, "\r%s\033[K", text);
  fflush(stderr);
  progressShown = true;
}

void clearProgressLine() {
  std::lock_guard<std::mutex> hold(lines);
  clearShown();
  fflush(stderr);
}

bool printFailure(const std::string& name, const std::string& what) {
  printLine(name, what);
  return false;
}

int printFailureStatus(const std::string& name, const std::string& what) {
  printLine(name, what);
  return 1;
}

std::string counted(uint64_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes
// there are not one (overlong forms, surrogates and values beyond U+10FFFF
// included).
size_t utf8Length(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n;
  uint32_t value;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, value = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, value = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, value = c & 0x07u;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3Fu);
  }
  if ((n == 3 && value < 0x800) || (n == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  return n;
}

}  // namespace

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = utf8Length(s, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || n == 0) {
      // A control character, or a byte that is no UTF-8: the byte's value
      // as a code point, so that the string stays valid JSON.
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.append(s, i, n);
      i += n;
      continue;
    }
    ++i;
  }
  return out + "\"";
}

}  // namespace rastool
