/*
 * Writes output so that a target file that can be replaced keeps its old contents until the new
 * ones are complete, and copies input that is not a regular file to a temporary file that can be
 * opened by name. An output goes through begin(), the writing, then commit() or abandon();
 * commit() renames a temporary file over the target, or copies a spooled one into a target that
 * must stay where it is. Temporary files are listed in a process-wide slot table, which the signal
 * handler walks to delete them.
 */
#include "tool/files/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace rastool {
namespace {

#if defined(_WIN32)
// Without this flag Windows would open the descriptor in text mode and turn each line feed written
// into two bytes.
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif

// The temporary files of the process, for the signal handler: a fixed table
// of slots, each free, being filled or holding a path, so that the handler
// reads them without locks from any thread.
constexpr int kSlots = 256;
// Counts the closing zero byte too, so the longest path a slot holds is 4095 bytes.
constexpr size_t kPathRoom = 4096;
// A slot goes from kFree to kFilling to kHeld and back to kFree. Its path may be read only in
// kHeld, since in kFilling it may be half copied.
enum SlotState : int { kFree, kFilling, kHeld };
std::atomic<int> slotState[kSlots];
char slotPath[kSlots][kPathRoom];

// Returns the slot number, or -1 when the path is too long or the table is full.
int claimSlot(const std::string& path) {
  if (path.size() >= kPathRoom) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    // The exchange lets just one thread win a free slot; the others see it taken and go on to the
    // next.
    if (slotState[i].compare_exchange_strong(expected, kFilling)) {
      memcpy(slotPath[i], path.c_str(), path.size() + 1);
      // Stored after the copy, so a handler that sees kHeld also sees the whole path.
      slotState[i].store(kHeld);
      return i;
    }
  }
  return -1;
}

void freeSlot(int slot) {
  if (slot >= 0) slotState[slot].store(kFree);
}

// Deletes the files of held slots. A slot still being filled can be passed over, because create()
// opens the file only after claimSlot() has returned.
extern "C" void removeTemporaries(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (slotState[i].load() == kHeld) (void)::remove(slotPath[i]);
  }
  ::signal(signal, SIG_DFL);
  // With the default action restored, the signal raised again ends the process as that signal
  // would have, so its parent sees the true cause.
  raise(signal);
}

std::string reason() { return strerror(errno); }

// Keeps the closing slash, so folder and name join by plain concatenation: "out/a.flt" gives
// "out/", and "a.flt" gives an empty string.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows `path` through symbolic links to the file they name, which need
// not exist. False with words in *why for a loop.
bool followLinks(const std::string& path, std::string* out, std::string* why) {
  std::string at = path;
#if !defined(_WIN32)
  for (int depth = 0; depth < 40; ++depth) {
    struct stat facts;
    // A name that does not exist ends the walk as well, so a dangling link yields the name of the
    // file it would create.
    if (lstat(at.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) {
      *out = at;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
    if (n < 0) return *why = "cannot follow the link: " + reason(), false;
    // readlink() adds no closing zero, hence the byte kept back in the size passed above.
    link[n] = '\0';
    // A relative link counts from the folder of the link itself: "out/a" pointing to "b" becomes
    // "out/b".
    at = link[0] == '/' ? std::string(link) : folderOf(at) + link;
  }
  *why = "too many levels of symbolic links";
  return false;
#else
  (void)why;
  *out = at;
  return true;
#endif
}

// The name of the existing file `path` names, symbolic links resolved.
bool realName(const std::string& path, std::string* out, std::string* why) {
#if defined(_WIN32)
  (void)why;
  *out = path;
  return true;
#else
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return *why = reason(), false;
  *out = resolved;
  free(resolved);
  return true;
#endif
}

// Loops because a write may take only part of the data; an interrupted call is simply repeated,
// and a write of nothing counts as failure.
bool writeAll(int fd, const unsigned char* data, size_t n) {
  while (n > 0) {
#if defined(_WIN32)
    const int wrote = _write(fd, data, static_cast<unsigned>(n > 65536 ? 65536 : n));
#else
    const ssize_t wrote = write(fd, data, n);
#endif
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    n -= static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

void installCleanupHandlers() {
  signal(SIGINT, removeTemporaries);
  signal(SIGTERM, removeTemporaries);
#if defined(SIGHUP)
  signal(SIGHUP, removeTemporaries);
#endif
}

// ---- TemporaryFile ---------------------------------------------------------

bool TemporaryFile::create(const std::string& stem, std::string* why) {
  remove();
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    char suffix[48];
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    // Shared by all objects of the process, so two threads using the same stem still get different
    // names.
    static std::atomic<unsigned> serial{0};
    snprintf(suffix, sizeof suffix, "%lu-%u-%u", process, serial.fetch_add(1), attempt);
    const std::string candidate = stem + suffix;
    // Claim the slot first, so that a signal between the two removes it.
    const int slot = claimSlot(candidate);
    if (slot < 0) return *why = "cannot create a temporary file: too many at once", false;
    // O_EXCL makes the call fail on a name that exists, even as a link, so no other file is ever
    // opened here. Mode 0600 keeps the contents from other users until commit() sets the final
    // mode.
    const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | kBinary, 0600);
    if (fd >= 0) {
#if defined(_WIN32)
      _close(fd);
#else
      close(fd);
#endif
      path_ = candidate;
      slot_ = slot;
      return true;
    }
    const int error = errno;
    freeSlot(slot);
    // Only a name already taken is worth another attempt; with any other error the next name would
    // hardly do better.
    if (error != EEXIST) {
      errno = error;
      break;
    }
  }
  *why = "cannot create a temporary file: " + reason();
  return false;
}

bool TemporaryFile::createPrivate(std::string* why) {
  std::string folder;
#if defined(_WIN32)
  char buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof buffer, buffer);
  // A result of the buffer's size or more is the room needed, not a length written, so the current
  // folder is used then.
  folder = n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(".\\");
#else
  const char* tmpdir = getenv("TMPDIR");
  folder = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
  if (folder.back() != '/') folder += '/';
#endif
  return create(folder + "rastool-", why);
}

// Forgets the file without deleting it, for when it has been renamed to its final name; a later
// remove() then does nothing.
void TemporaryFile::release() {
  freeSlot(slot_);
  slot_ = -1;
  path_.clear();
}

void TemporaryFile::remove() {
  if (slot_ < 0) return;
  (void)::remove(path_.c_str());  // nothing more to do if it is gone already
  release();
}

// ---- SafeOutput ------------------------------------------------------------

bool SafeOutput::begin(const std::string& target, bool byName, std::string* why) {
  // Drops an output still in hand, so one object can serve several targets in turn.
  abandon();
  if (target == "-") {
    mode_ = Mode::kStdout;
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (!byName) {
      stream_ = stdout;
      return true;
    }
    // The caller writes to a named file here, which commit() then copies to standard output.
    spooled_ = true;
    return temporary_.createPrivate(why);
  }
  // stat() follows every link as the kernel does (also the ones in /proc);
  // only the file to be replaced needs its own name.
  struct stat facts;
  const bool exists = stat(target.c_str(), &facts) == 0;
  // Only a missing file may be created; any other failure, such as a folder that may not be
  // searched, is reported.
  if (!exists && errno != ENOENT) return *why = reason(), false;
  target_ = target;
  if (!exists) {
    if (!followLinks(target, &target_, why)) return false;
  } else if (S_ISREG(facts.st_mode) && facts.st_nlink == 1) {
    if (!realName(target, &target_, why)) return false;
  }
  // Renaming would cut a file with several links off from its other names, and would put a plain
  // file in place of a device, so those are written in place.
  if (!exists || (S_ISREG(facts.st_mode) && facts.st_nlink == 1)) {
    mode_ = Mode::kReplace;
    hadFile_ = exists;
    if (exists) {
      oldMode_ = static_cast<unsigned>(facts.st_mode & 07777);
      owner_ = static_cast<long>(facts.st_uid);
      group_ = static_cast<long>(facts.st_gid);
    }
    // Made in the target's own folder, since rename() cannot cross file systems. For "out/a.flt"
    // the name begins "out/.a.flt.tmp".
    if (!temporary_.create(folderOf(target_) + "." + nameOf(target_) + ".tmp", why)) return false;
  } else {
    if (S_ISDIR(facts.st_mode)) return *why = "is a directory", false;
    mode_ = Mode::kInPlace;
    // Opened without O_TRUNC, so the old contents stay until copySpool() overwrites them.
    fd_ = ::open(target_.c_str(), O_WRONLY | kBinary);
    if (fd_ < 0) return *why = "cannot open it for writing: " + reason(), false;
    // A regular file with several links keeps its old contents until the
    // new ones are complete; a device or a pipe takes the stream as it comes.
    spooled_ = byName || S_ISREG(facts.st_mode);
    if (spooled_) {
      if (!temporary_.createPrivate(why)) return false;
      if (byName) return true;
      stream_ = fopen(temporary_.path().c_str(), "wb");
      if (stream_ == nullptr) return *why = "cannot create a temporary file: " + reason(), false;
      return true;
    }
    stream_ = fdopen(fd_, "wb");
    if (stream_ == nullptr) return *why = reason(), false;
    // The stream owns the descriptor now; keeping it here too would close it twice.
    fd_ = -1;
    return true;
  }
  if (!byName) {
    stream_ = fopen(temporary_.path().c_str(), "wb");
    if (stream_ == nullptr) return *why = "cannot create the file: " + reason(), false;
  }
  return true;
}

bool SafeOutput::copySpool(int fd, bool truncate, std::string* why) {
  FILE* spool = fopen(temporary_.path().c_str(), "rb");
  if (spool == nullptr) return *why = reason(), false;
  unsigned char buffer[65536];
  size_t got;
  long long total = 0;
  bool ok = true;
  while (ok && (got = fread(buffer, 1, sizeof buffer, spool)) > 0) {
    ok = writeAll(fd, buffer, got);
    total += static_cast<long long>(got);
  }
  ok = ok && !ferror(spool);
  fclose(spool);
  if (!ok) return *why = "cannot write the output: " + reason(), false;
#if !defined(_WIN32)
  // Cut after writing: 60 new bytes over an old file of 100 would otherwise leave 40 old ones at
  // the end.
  if (truncate && ftruncate(fd, static_cast<off_t>(total)) != 0) {
    return *why = "cannot write the output: " + reason(), false;
  }
#else
  if (truncate && _chsize(fd, static_cast<long>(total)) != 0) {
    return *why = "cannot write the output: " + reason(), false;
  }
#endif
  return true;
}

// Each step runs only if those before it succeeded, and *why keeps the first failure. The final
// abandon() cleans up either way, so the object is empty afterwards.
bool SafeOutput::commit(std::string* why) {
  bool ok = true;
  if (stream_ != nullptr) {
    // Buffered bytes may reach the disk only now, so a full disk can first show here. Closing also
    // completes the spool before copySpool() reads it.
    const bool flushed = stream_ == stdout ? fflush(stdout) == 0 : fclose(stream_) == 0;
    stream_ = nullptr;
    if (!flushed) {
      *why = "cannot write the output: " + reason();
      ok = false;
    }
  }
  if (ok && spooled_) {
    if (mode_ == Mode::kStdout) {
      // Text already buffered for standard output must go first, because copySpool() writes to the
      // descriptor directly.
      fflush(stdout);
      ok = copySpool(fileno(stdout), false, why);
    } else {
      struct stat facts;
      // Only a regular file can be cut to length; a pipe or device would make ftruncate() fail.
      const bool regular = fstat(fd_, &facts) == 0 && S_ISREG(facts.st_mode);
      ok = copySpool(fd_, regular, why);
    }
  }
  if (fd_ >= 0) {
#if defined(_WIN32)
    const bool closed = _close(fd_) == 0;
#else
    const bool closed = close(fd_) == 0;
#endif
    fd_ = -1;
    if (ok && !closed) {
      *why = "cannot write the output: " + reason();
      ok = false;
    }
  }
  if (ok && mode_ == Mode::kReplace) {
#if defined(_WIN32)
    if (hadFile_) (void)chmod(temporary_.path().c_str(), oldMode_);
    ok = MoveFileExA(temporary_.path().c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) *why = "cannot replace the file";
#else
    if (hadFile_) {
      // The owner first: a change of owner may clear the set-id bits.
      (void)chown(temporary_.path().c_str(), static_cast<uid_t>(owner_),
                  static_cast<gid_t>(group_));  // kept where the user may
      (void)chmod(temporary_.path().c_str(), static_cast<mode_t>(oldMode_));
    } else {
      // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
      // new file gets mode 0644.
      const mode_t mask = umask(0);
      umask(mask);
      (void)chmod(temporary_.path().c_str(), 0666 & ~mask);  // a private file still holds it
    }
    ok = rename(temporary_.path().c_str(), target_.c_str()) == 0;
    if (!ok) *why = "cannot replace the file: " + reason();
#endif
    // After a failed rename the file is still listed, and abandon() deletes it while the old
    // target stays as it was.
    if (ok) temporary_.release();
  }
  abandon();
  return ok;
}

// Closes before deleting, as Windows does not delete a file that is open this way. Standard output
// belongs to the process and stays open.
void SafeOutput::abandon() {
  if (stream_ != nullptr && stream_ != stdout) fclose(stream_);
  stream_ = nullptr;
  if (fd_ >= 0) {
#if defined(_WIN32)
    _close(fd_);
#else
    close(fd_);
#endif
    fd_ = -1;
  }
  temporary_.remove();
  spooled_ = false;
  hadFile_ = false;
  mode_ = Mode::kNone;
}

// ---- SpooledInput ----------------------------------------------------------

std::string inputProblem(const std::string& name, InputKind* kind) {
  // Stands in for *kind when the caller passes null, so the code below can set it unchecked.
  InputKind found = InputKind::kUnreadable;
  if (kind == nullptr) kind = &found;
  *kind = InputKind::kUnreadable;
  struct stat facts;
  if (name != "-" && stat(name.c_str(), &facts) != 0) return reason();
  if (name != "-" && S_ISDIR(facts.st_mode)) {
    *kind = InputKind::kFolder;
    return "is a directory";
  }
  if (name != "-" && S_ISREG(facts.st_mode)) {
    // A FIFO is left alone: opening it to look would take its writer.
    FILE* probe = fopen(name.c_str(), "rb");
    if (probe == nullptr) return reason();
    fclose(probe);
  }
  *kind = InputKind::kReadable;
  return std::string();
}

// A regular file is only checked and gets no spool; standard input, pipes and devices are copied
// to one in full.
bool SpooledInput::open(const std::string& name, std::string* why) {
  name_ = name;
  spool_.remove();
  FILE* in = stdin;
  if (name != "-") {
    struct stat facts;
    if (stat(name.c_str(), &facts) != 0) return *why = reason(), false;
    if (S_ISDIR(facts.st_mode)) return *why = "is a directory", false;
    if (S_ISREG(facts.st_mode)) {
      *why = inputProblem(name);
      return why->empty();
    }
    in = fopen(name.c_str(), "rb");
    if (in == nullptr) return *why = reason(), false;
  } else {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  }
  bool ok = spool_.createPrivate(why);
  FILE* out = ok ? fopen(spool_.path().c_str(), "wb") : nullptr;
  if (ok && out == nullptr) {
    *why = "cannot create a temporary file: " + reason();
    ok = false;
  }
  if (ok) {
    unsigned char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
      if (fwrite(buffer, 1, got, out) != got) {
        *why = "cannot spool the input: " + reason();
        ok = false;
        break;
      }
    }
    // fread() returns 0 both at the end and on an error, and only ferror() tells them apart.
    if (ok && ferror(in)) {
      *why = "cannot be read: " + reason();
      ok = false;
    }
    // Closing writes out the last buffered bytes and can fail; an earlier reason in *why is not
    // overwritten.
    if (fclose(out) != 0 && ok) {
      *why = "cannot spool the input: " + reason();
      ok = false;
    }
  }
  if (in != stdin) fclose(in);
  if (!ok) spool_.remove();
  return ok;
}

}  // namespace rastool
