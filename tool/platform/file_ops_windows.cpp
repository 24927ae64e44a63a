// SPDX-License-Identifier: MIT
// The file operations of file_ops.h on Windows.
#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <atomic>

#include "tool/platform/file_ops.h"

namespace rastool {
namespace {

// False, with errno set to `error`.
bool failWithError(int error) {
  errno = error;
  return false;
}

// The handle stays the caller's to close. An invalid one, or a failed query, gives the
// FileIdentity as constructed, so callers need not check first.
FileIdentity identityOfHandle(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION facts;
  if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &facts)) {
    identity.known = true;
    // The file type rules out pipes and consoles, the attribute rules out folders.
    identity.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                       (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    identity.volume = facts.dwVolumeSerialNumber;
    // Two 32-bit halves joined: high 1 and low 5 give 4294967301. The high half is widened first,
    // as a shift by 32 needs 64 bits.
    identity.index = uint64_t{facts.nFileIndexHigh} << 32 | facts.nFileIndexLow;
    identity.size = uint64_t{facts.nFileSizeHigh} << 32 | facts.nFileSizeLow;
    // The space really allocated is not asked for, so a sparse or compressed file counts at its
    // full size.
    identity.onDisk = identity.size;
    // Tenths of a microsecond since 1601 as nanoseconds since 1970.
    constexpr uint64_t k1601To1970 = 116444736000000000;
    const uint64_t written =
        uint64_t{facts.ftLastWriteTime.dwHighDateTime} << 32 | facts.ftLastWriteTime.dwLowDateTime;
    // One unit past 1970 gives 100. Earlier times become 0, since the unsigned subtraction would
    // wrap to a huge value.
    identity.changed = written > k1601To1970 ? (written - k1601To1970) * 100 : 0;
  }
  return identity;
}

}  // namespace

int openFile(const std::string& path, int flags, int mode) {
  // Without _O_BINARY the run-time would translate line ends and take a Ctrl-Z as the end of the
  // file. _O_NOINHERIT keeps the descriptor out of child processes.
  return _open(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
}

bool closeFile(int fd) { return _close(fd) == 0; }

bool seekTo(int fd, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return _lseeki64(fd, static_cast<int64_t>(offset), SEEK_SET) >= 0;
}

int64_t readOnce(int fd, unsigned char* to, uint32_t count) { return _read(fd, to, count); }

int64_t writeOnce(int fd, const unsigned char* data, size_t n) {
  // At most 65536 bytes go in one call, so n always fits the unsigned count: 100000 bytes take at
  // least two calls, and the caller has to go on from the count returned.
  return _write(fd, data, static_cast<unsigned>(n > 65536 ? 65536 : n));
}

// Always refused, with the offsets untouched, so a caller needs reading and writing as its other
// way.
int64_t copyRange(int, uint64_t*, int, uint64_t*, uint64_t) {
  errno = ENOSYS;
  return -1;
}

bool truncateFile(int fd, uint64_t size) {
  // long has 32 bits on Windows, so a larger size would not survive the cast below.
  if (size > 0x7FFFFFFF) return failWithError(EFBIG);  // the most _chsize takes
  return _chsize(fd, static_cast<long>(size)) == 0;
}

bool syncFile(int fd) { return _commit(fd) == 0; }

// No lock is ever taken here: false with ENOSYS means that locking is not offered, not that
// another process holds the file.
bool lockForWriting(int) { return failWithError(ENOSYS); }

bool reserveRoom(int, uint64_t) { return failWithError(ENOSYS); }

FileKind kindOf(const std::string& name, int* error, uint64_t* links) {
  struct _stat64 facts;
  if (_stat64(name.c_str(), &facts) != 0) {
    *error = errno;
    return FileKind::kMissing;
  }
  // Folders and other kinds return before the links are counted, so *links is set for regular
  // files only.
  if ((facts.st_mode & _S_IFMT) == _S_IFDIR) return FileKind::kDirectory;
  if ((facts.st_mode & _S_IFMT) != _S_IFREG) return FileKind::kOther;
  if (links != nullptr) {
    // msvcrt's stat says 1 link for every file: the count is the file's own.
    const HANDLE handle =
        CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION information;
    const bool known =
        handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information);
    // The count is already copied into `information`, so the handle can go before it is used.
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    // Unknown: counted as several, so that the file is never replaced by a
    // rename that would break a link.
    *links = known ? uint64_t{information.nNumberOfLinks} : 2;
  }
  return FileKind::kRegular;
}

LinkState readSymbolicLink(const std::string&, std::string*) { return LinkState::kNotALink; }

// Nothing is resolved or checked: the name comes back as given, and a missing file succeeds too.
bool realName(const std::string& path, std::string* out) {
  *out = path;
  return true;
}

std::string temporaryFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof buffer, buffer);
  // When the buffer is too small, n is the size needed rather than a length, hence the upper test.
  // Either result ends in a backslash, ready for a file name.
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(".\\");
}

// Only the mode is carried over, and of that the run-time's chmod heeds just the write permission.
void keepOwnerAndMode(const std::string& old, const std::string& path) {
  struct _stat64 facts;
  // Kept where the system lets it; the file still holds the output.
  if (_stat64(old.c_str(), &facts) == 0) (void)chmod(path.c_str(), facts.st_mode & 0777);
}

bool replaceFile(const std::string& from, const std::string& to, std::string* why) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
  // which could leave a partial file under the new name.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  char words[256];
  // Read before any other system call can overwrite it.
  const DWORD error = GetLastError();
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, words, sizeof words, nullptr);
  std::string said(words, n);
  // System messages end in a full stop and a line break, which would spoil a sentence built around
  // them. If no text was found, n is 0 and the number is given instead, as in "error 5".
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.')) {
    said.pop_back();
  }
  *why = said.empty() ? "error " + std::to_string(error) : said;
  return false;
}

bool makeUniqueFolder(char* path) {
  // mkdtemp's way, which the C run-time lacks: names tried until one is new.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned> serial{0};
  // The last six characters are overwritten in place, so the path must be writable and at least
  // six long.
  char* unique = path + strlen(path) - 6;
  const unsigned seed = static_cast<unsigned>(GetCurrentProcessId()) * 2654435761u ^ GetTickCount();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The serial is shared by all threads and moves on with every attempt, so calls running
    // together start from different numbers. Names may still meet; _mkdir decides, as it fails for
    // one that exists.
    unsigned mix = seed + 40503u * serial.fetch_add(1);
    // Six digits in base 36, the lowest first: a mix of 37 gives "bbaaaa".
    for (int i = 0; i < 6; ++i, mix /= 36) unique[i] = kLetters[mix % 36];
    if (_mkdir(path) == 0) return true;
    // Only a name already taken is worth another try; a missing parent or a refused permission
    // would fail each time.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool makeFolder(const char* path) { return _mkdir(path) == 0; }

// Ownership is not looked up, so no folder counts as the user's own.
bool isOwnFolder(const std::string&) { return false; }

// Nothing is flushed; true lets callers carry on as after a sync.
bool syncFolder(const std::string&) { return true; }

std::string stateFolder() {
  const char* local = getenv("LOCALAPPDATA");
  // Empty when the variable is unset or empty, which callers must tell from a folder.
  return local != nullptr && local[0] != '\0' ? std::string(local) + "\\" : std::string();
}

bool removeName(const char* path) { return _unlink(path) == 0; }

bool removeEmptyFolder(const char* path) { return _rmdir(path) == 0; }

FileIdentity identityOfPath(const std::string& path, bool asOutput) {
  if (path == "-") return identityOfDescriptor(_fileno(asOutput ? stdout : stdin));
  // No access asked for: the file's facts only, folders and open files too,
  // every sharing mode, so that nothing the module or another reader holds
  // is in the way.
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // The identity holds plain values, so it stays good after the handle is closed. A failed open
  // needs no case of its own, as identityOfHandle() tests for it.
  const FileIdentity identity = identityOfHandle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return identity;
}

FileIdentity identityOfDescriptor(int fd) {
  // A bad descriptor gives -1, which is INVALID_HANDLE_VALUE. The handle still belongs to the
  // descriptor and must not be closed here.
  return identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

// The path pins nothing: it may lead to another file later. isPinnedName() accordingly says false
// for every name.
std::string pinnedName(int, const std::string& path) { return path; }

bool isPinnedName(const std::string&) { return false; }

}  // namespace rastool
