// SPDX-License-Identifier: MIT
#include "tool/files/file_identity.h"

#include <stdio.h>

#include "tool/platform/system.h"

namespace rastool {

// Turns paths and standard streams alike into identities that sameFile compares by volume and
// index, not by spelling.
FileIdentity identityOf(const std::string& name, bool asOutput) {
  if (name == "-") return identityOfStream(asOutput ? stdout : stdin);
  return identityOfPath(name);
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  // Indexes can repeat across volumes, so both must match; an unknown identity matches nothing,
  // even itself.
  return a.known && b.known && a.regular && b.regular && a.volume == b.volume && a.index == b.index;
}

bool standardInputIsTerminal() { return isTerminal(stdin); }
bool standardOutputIsTerminal() { return isTerminal(stdout); }

}  // namespace rastool
