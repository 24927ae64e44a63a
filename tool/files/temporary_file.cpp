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
std::atomic<bool> slotNeeded[kSlots];  // left where it is by the clean-up
char slotPath[kSlots][kPathRoom];      // <folder>/<name>
size_t slotCut[kSlots];                // where <folder> ends: at its separator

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

bool TemporaryFile::make(const std::string& folder, const std::string& name, bool unique,
                         std::string* why) {
  remove();
  const std::string words = "cannot create a temporary file: ";
  // Everything allocated before the folder is made: a failure then leaves
  // nothing, and the folder is in the list from the moment it exists.
  std::string path = folder + "/" + name;
  const size_t cut = folder.size();
  if (path.size() >= kPathRoom) {
    errno = ENAMETOOLONG;
    return failWith(why, words + strerror(errno));
  }
  int slot = 0;
  {
    // Nothing allocated while the lock is held: what is thrown then would
    // leave it taken.
    ListLock held;
    while (slot < kSlots && slotHeld[slot]) ++slot;
    if (slot == kSlots) {
      errno = EMFILE;
    } else {
      char* at = slotPath[slot];
      memcpy(at, path.c_str(), path.size() + 1);
      at[cut] = '\0';
      if (unique ? makeUniqueFolder(at) : makeFolder(at)) {
        at[cut] = path[cut];
        memcpy(&path[0], at, cut);  // the folder's unique name
        slotCut[slot] = cut;
        slotNeeded[slot].store(false);
        slotHeld[slot] = true;
        slot_ = slot;
      }
    }
  }
  if (slot_ < 0)
    return failWith(why, words + (slot == kSlots ? "too many at once" : strerror(errno)));
  path_ = std::move(path);
  return true;
}

bool TemporaryFile::makeBeside(const std::string& target, std::string* why) {
  return make(besideName(target, ".tmp", kAdded) + "XXXXXX", nameOf(target), true, why);
}

bool TemporaryFile::makePrivate(const std::string& name, std::string* why) {
  return make(temporaryFolder() + "rastool-XXXXXX", name, true, why);
}

bool TemporaryFile::makeNamed(const std::string& folder, const std::string& name,
                              std::string* why) {
  return make(folder, name, false, why);
}

bool TemporaryFile::renameFolder(const std::string& folder) {
  const size_t cut = slot_ < 0 ? 0 : slotCut[slot_];
  if (slot_ < 0 || folder.size() != cut) {
    errno = EINVAL;
    return false;
  }
  const std::string from = path_.substr(0, cut);
  std::string ignored;
  ignored.reserve(512);  // the system's words, without an allocation under the lock
  {
    // Under the lock: the clean-up sees the folder under one name or the
    // other, never a name that is gone.
    ListLock held;
    if (!replaceFile(from, folder, &ignored)) return false;
    memcpy(slotPath[slot_], folder.c_str(), cut);
  }
  path_.replace(0, cut, folder);
  return true;
}

void TemporaryFile::setNeeded(bool needed) {
  if (slot_ >= 0) slotNeeded[slot_].store(needed);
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
    if (slotHeld[i] && !slotNeeded[i].load()) removeFileAndFolder(slotPath[i], slotCut[i]);
  }
}

std::string besideName(const std::string& target, const std::string& suffix, size_t added) {
  const size_t at = nameStart(target);
  std::string name = target.substr(at);
  // Cut so that the name made of it fits in a folder; the cut never splits
  // a UTF-8 sequence.
  if (name.size() > kNameMax - added) {
    size_t cut = kNameMax - added;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.erase(cut);
  }
  return target.substr(0, at) + "." + name + suffix;
}

std::string nameOf(const std::string& path) { return path.substr(nameStart(path)); }

}  // namespace rastool
