// SPDX-License-Identifier: MIT
// How a function of the tool hands back why it failed: words in a
// `std::string* why` and false, in one call. At the bottom of the tool, so
// that every folder may use it.
#ifndef RASFLT_TOOL_PLATFORM_FAILURE_H
#define RASFLT_TOOL_PLATFORM_FAILURE_H

#include <string>
#include <utility>

namespace rastool {

// Puts `words` in *why and returns false.
inline bool failWith(std::string* why, std::string words) {
  *why = std::move(words);
  return false;
}

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_FAILURE_H
