// SPDX-License-Identifier: MIT
#include "tool/files/temporary_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <utility>

#include "tool/platform/file_ops.h"
#include "tool/platform/park.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

// The temporary files of the process: a fixed table of paths under one
// spin lock. A file is created and entered while the lock is held, so that
// whoever removes them all (the signal thread) sees every file that exists.
// Once removeAllTemporaries() has run, the lock stays taken: nothing new is
// made while the process ends.
constexpr int kSlots = 256;
constexpr size_t kPathRoom = 4096;
std::atomic_flag listLock = ATOMIC_FLAG_INIT;
bool slotHeld[kSlots];
char slotPath[kSlots][kPathRoom];

// A thread that holds the list is not parked until it lets go: the thread
// that ends the process takes the list after parking the others.
class ListLock {
 public:
  ListLock() {
    while (listLock.test_and_set(std::memory_order_acquire)) yieldToOthers();
  }
  ~ListLock() { listLock.clear(std::memory_order_release); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  ParkingHeldOff notParked_;  // made before the lock is taken, gone after
};

// The longest file name the folders we write take (NAME_MAX on POSIX
// systems, a path component on NTFS), and what a temporary name adds to
// the target's: a dot, ".tmp" and up to 26 characters of suffix.
constexpr size_t kNameMax = 255;
constexpr size_t kAdded = 1 + 4 + 26;

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// `path`'s file name, cut so that a temporary name made of it fits in a
// folder; the cut never splits a UTF-8 sequence.
std::string shortNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > kNameMax - kAdded) {
    size_t cut = kNameMax - kAdded;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.erase(cut);
  }
  return name;
}

}  // namespace

bool TemporaryFile::create(const std::string& stem, std::string* why) {
  remove();
  if (stem.size() + 26 >= kPathRoom) {
    errno = ENAMETOOLONG;
    *why = std::string("cannot create a temporary file: ") + strerror(errno);
    return false;
  }
  const unsigned long process = processId();
  static std::atomic<unsigned> serial{0};
  int error = EEXIST;
  for (unsigned attempt = 0; attempt < 1000 && error == EEXIST; ++attempt) {
    char suffix[48];
    snprintf(suffix, sizeof suffix, "%lu-%u-%u", process, serial.fetch_add(1), attempt);
    std::string candidate = stem + suffix;
    ListLock held;
    int slot = 0;
    while (slot < kSlots && slotHeld[slot]) ++slot;
    if (slot == kSlots) {
      *why = "cannot create a temporary file: too many at once";
      errno = EMFILE;
      return false;
    }
    const int fd = openFile(candidate, O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd >= 0) {
      (void)closeFile(fd);  // an empty file opened for nothing but making it
      memcpy(slotPath[slot], candidate.c_str(), candidate.size() + 1);
      slotHeld[slot] = true;
      slot_ = slot;
      path_ = std::move(candidate);  // takes nothing new: cannot fail
      return true;
    }
    error = errno;
  }
  errno = error;
  *why = std::string("cannot create a temporary file: ") + strerror(error);
  return false;
}

bool TemporaryFile::createBeside(const std::string& target, std::string* why) {
  return create(folderOf(target) + "." + shortNameOf(target) + ".tmp", why);
}

bool TemporaryFile::createPrivate(std::string* why) {
  return create(temporaryFolder() + "rastool-", why);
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
    (void)::remove(path_.c_str());  // nothing more to do if it is gone already
    slotHeld[slot_] = false;
  }
  slot_ = -1;
  path_.clear();
}

void removeAllTemporaries(bool fromHandler) {
  // A handler may have interrupted the thread that holds the lock: it tries
  // for a while, then goes ahead (a file being made at that moment may stay).
  bool taken = false;
  for (int tries = 0; !taken && (!fromHandler || tries < 100000); ++tries) {
    taken = !listLock.test_and_set(std::memory_order_acquire);
    if (!taken && !fromHandler) yieldToOthers();
  }
  for (int i = 0; i < kSlots; ++i) {
    if (slotHeld[i]) (void)::remove(slotPath[i]);  // the process is ending: no one to tell
  }
}

}  // namespace rastool
