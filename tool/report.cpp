/*
 * Formats tool output: one-line error messages on stderr and quoted, escaped JSON strings.
 */
#include "tool/report.h"

#include <stdio.h>

namespace rastool {

void fail(const std::string& name, const std::string& what) {
  fprintf(stderr, "rastool: %s: %s\n", name.c_str(), what.c_str());
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  // Unsigned, so bytes from 0x80 up are copied unchanged instead of testing as negative and below
  // 0x20.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace rastool
