// SPDX-License-Identifier: MIT
// Temporary files in folders of their own, and the list that the clean-up
// at the end of the process removes.
#include "tool/files/temporary_file.h"

#include <errno.h>
#include <string.h>

#include <atomic>
#include <utility>

#include "tool/platform/failure.h"
#include "tool/platform/file_ops.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

// The temporary files of the process: a fixed table of paths under one spin
// lock. A folder is made and entered while the lock is held, so that
// whoever removes them all (the signal thread) sees every folder that
// exists. Once removeAllTemporaries() has run, the lock stays taken: nothing
// new is made while the process ends.
constexpr int kSlots = 256;
constexpr size_t kPathRoom = 4096;
std::atomic_flag listLock = ATOMIC_FLAG_INIT;
bool slotHeld[kSlots];
char slotPath[kSlots][kPathRoom];  // <folder>/<name>
size_t slotCut[kSlots];            // where <folder> ends: at its separator

class ListLock {
 public:
  ListLock() {
    while (listLock.test_and_set(std::memory_order_acquire)) yieldToOthers();
  }
  ~ListLock() { listLock.clear(std::memory_order_release); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
};

// The longest file name the folders we write take (NAME_MAX on POSIX
// systems, a path component on NTFS), and what a temporary folder's name
// adds to the target's: a dot, ".tmp" and six unique characters.
constexpr size_t kNameMax = 255;
constexpr size_t kAdded = 1 + 4 + 6;

// The tries a removal takes when the folder is still not empty: made again
// by a create that came late (at once), or its file still open where the
// system cannot remove an open file (Windows: a pause between tries, about
// a second in all).
constexpr int kRemovalTries = 100;
constexpr int kQuickTries = 3;

size_t nameStart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// `path`'s file name, cut so that a temporary folder's name made of it fits
// in a folder; the cut never splits a UTF-8 sequence.
std::string shortNameOf(const std::string& path) {
  std::string name = path.substr(nameStart(path));
  if (name.size() > kNameMax - kAdded) {
    size_t cut = kNameMax - kAdded;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.erase(cut);
  }
  return name;
}

// Removes the file `path` and then its folder, path[0 .. cut), while the
// folder is still there. Async-signal-safe: the separator at `cut` is
// replaced by a NUL for the folder's removal and put back.
void removeFileAndFolder(char* path, size_t cut) {
  const char separator = path[cut];
  for (int tries = 0; tries < kRemovalTries; ++tries) {
    (void)removeName(path);  // gone already, or never made: the folder says
    path[cut] = '\0';
    const bool gone = removeEmptyFolder(path) || errno == ENOENT;
    path[cut] = separator;
    if (gone) return;
    if (tries >= kQuickTries) pause(10);
  }
}

}  // namespace

bool TemporaryFile::make(const std::string& stem, const std::string& name, std::string* why) {
  remove();
  const std::string words = "cannot create a temporary file: ";
  // Everything allocated before the folder is made: a failure then leaves
  // nothing, and the folder is in the list from the moment it exists.
  std::string path = stem + "XXXXXX/" + name;
  const size_t cut = stem.size() + 6;
  if (path.size() >= kPathRoom) {
    errno = ENAMETOOLONG;
    return failWith(why, words + strerror(errno));
  }
  ListLock held;
  int slot = 0;
  while (slot < kSlots && slotHeld[slot]) ++slot;
  if (slot == kSlots) {
    errno = EMFILE;
    return failWith(why, words + "too many at once");
  }
  char* at = slotPath[slot];
  memcpy(at, path.c_str(), path.size() + 1);
  at[cut] = '\0';
  if (!makeUniqueFolder(at)) return failWith(why, words + strerror(errno));
  at[cut] = path[cut];
  memcpy(&path[stem.size()], at + stem.size(), 6);  // the folder's unique name
  slotCut[slot] = cut;
  slotHeld[slot] = true;
  slot_ = slot;
  path_ = std::move(path);
  return true;
}

bool TemporaryFile::makeBeside(const std::string& target, std::string* why) {
  const size_t at = nameStart(target);
  return make(target.substr(0, at) + "." + shortNameOf(target) + ".tmp", target.substr(at), why);
}

bool TemporaryFile::makePrivate(const std::string& name, std::string* why) {
  return make(temporaryFolder() + "rastool-", name, why);
}

bool TemporaryFile::moveOver(const std::string& target, std::string* why) {
  if (!replaceFile(path_, target, why)) return false;
  remove();  // the folder, empty now
  return true;
}

void TemporaryFile::release() {
  if (slot_ < 0) return;
  {
    ListLock held;
    slotHeld[slot_] = false;
  }
  slot_ = -1;
  path_.clear();
}

void TemporaryFile::remove() {
  if (slot_ < 0) return;
  {
    ListLock held;
    removeFileAndFolder(slotPath[slot_], slotCut[slot_]);
    slotHeld[slot_] = false;
  }
  slot_ = -1;
  path_.clear();
}

void removeAllTemporaries(bool fromHandler) {
  // A handler may have interrupted the thread that holds the lock: it tries
  // for a while, then goes ahead (a folder being made at that moment may
  // stay, empty).
  bool taken = false;
  for (int tries = 0; !taken && (!fromHandler || tries < 100000); ++tries) {
    taken = !listLock.test_and_set(std::memory_order_acquire);
    if (!taken && !fromHandler) yieldToOthers();
  }
  for (int i = 0; i < kSlots; ++i) {
    if (slotHeld[i]) removeFileAndFolder(slotPath[i], slotCut[i]);
  }
}

}  // namespace rastool
