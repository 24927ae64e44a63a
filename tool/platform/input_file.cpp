/*
 * Opens, measures and reads an input file through a C run-time descriptor, with the POSIX and
 * Windows calls side by side. openForReading() gives the descriptor that sizing, seeking and
 * reading work on. Seeking and reading share its one file position, and closing it is left to the
 * caller. pinnedName() gives a name for a second open of the same file. That name and its identity
 * array belong together: both go to stillTheFile() later, and the array should be zeroed
 * beforehand, since on POSIX it may come back unfilled.
 */
#include "tool/platform/input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace rastool {
namespace {

#if defined(_WIN32)
// Volume, file index, size and last write time of an open Windows handle.
bool identityOf(HANDLE h, uint64_t identity[4]) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  identity[0] = info.dwVolumeSerialNumber;
  // The high half is widened first, since a 32-bit value cannot be shifted by 32.
  identity[1] = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  identity[2] = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  identity[3] =
      uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 | info.ftLastWriteTime.dwLowDateTime;
  return true;
}
#else
void identityOf(const struct stat& facts, uint64_t identity[4]) {
  identity[0] = static_cast<uint64_t>(facts.st_dev);
  identity[1] = static_cast<uint64_t>(facts.st_ino);
  identity[2] = static_cast<uint64_t>(facts.st_size);
  identity[3] = static_cast<uint64_t>(facts.st_mtime);
}

const char kFdFolder[] = "/proc/self/fd/";
#endif

}  // namespace

FileKind kindOf(const std::string& name, int* error) {
#if defined(_WIN32)
  struct _stat64 facts;
  if (_stat64(name.c_str(), &facts) != 0) {
    *error = errno;
    return FileKind::kMissing;
  }
  if ((facts.st_mode & _S_IFMT) == _S_IFDIR) return FileKind::kDirectory;
  return (facts.st_mode & _S_IFMT) == _S_IFREG ? FileKind::kRegular : FileKind::kOther;
#else
  struct stat facts;
  // Links are followed, so a dangling link is reported as missing, with ENOENT in *error.
  if (stat(name.c_str(), &facts) != 0) {
    *error = errno;
    return FileKind::kMissing;
  }
  if (S_ISDIR(facts.st_mode)) return FileKind::kDirectory;
  return S_ISREG(facts.st_mode) ? FileKind::kRegular : FileKind::kOther;
#endif
}

int openForReading(const std::string& path, int* error) {
#if defined(_WIN32)
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  // *error is written only on a failure, so it means nothing beside a valid descriptor.
  if (fd < 0) *error = errno;
  return fd;
}

int64_t sizeOf(int fd) {
#if defined(_WIN32)
  struct _stat64 facts;
  if (_fstat64(fd, &facts) != 0) return -1;
#else
  struct stat facts;
  if (fstat(fd, &facts) != 0) return -1;
#endif
  return static_cast<int64_t>(facts.st_size);
}

bool seekTo(int fd, uint64_t offset) {
  // The system's offsets are signed, and a larger value would turn negative in the casts below.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
#if defined(_WIN32)
  return _lseeki64(fd, static_cast<int64_t>(offset), SEEK_SET) >= 0;
#else
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
}

int64_t readSome(int fd, unsigned char* to, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
#if defined(_WIN32)
    const int got = _read(fd, to + done, count - done);
#else
    const ssize_t got = read(fd, to + done, count - done);
    // A signal that came before any data is no failure, so the same read is made again.
    if (got < 0 && errno == EINTR) continue;
#endif
    // Bytes already read are not lost to a later failure: if 1000 of 4096 have arrived, 1000 is
    // returned. Only a failure with nothing read gives -1.
    if (got < 0) return done > 0 ? int64_t{done} : -1;
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

std::string pinnedName(int fd, const std::string& path, uint64_t identity[4]) {
#if defined(_WIN32)
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || !identityOf(h, identity))
    identity[0] = identity[1] = identity[2] = identity[3] = 0;
  return path;
#else
  const std::string own = kFdFolder + std::to_string(fd);
  // The descriptor's own name is taken only if it can be opened for reading. The identity is then
  // left alone, because such a name needs no comparison later.
  if (access(own.c_str(), R_OK) == 0) return own;
  struct stat facts;
  if (fstat(fd, &facts) == 0) identityOf(facts, identity);
  return path;
#endif
}

bool stillTheFile(const std::string& name, const uint64_t identity[4]) {
  // Nothing was known of the file when it was opened: nothing to hold it to.
  if ((identity[0] | identity[1] | identity[2] | identity[3]) == 0) return true;
  uint64_t now[4] = {};
#if defined(_WIN32)
  // Only the file's attributes are asked for: no read access, every sharing
  // mode, so that nothing the module or another reader holds is in the way.
  const HANDLE h = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = identityOf(h, now);
  CloseHandle(h);
  if (!known) return false;
#else
  // A pinned name leads to the descriptor's own file, whatever has happened to the path since.
  if (name.compare(0, sizeof kFdFolder - 1, kFdFolder) == 0) return true;
  struct stat facts;
  if (stat(name.c_str(), &facts) != 0) return false;
  identityOf(facts, now);
#endif
  // One differing number is enough: a file grown from 100 to 120 bytes fails at identity[2].
  for (int i = 0; i < 4; ++i)
    if (now[i] != identity[i]) return false;
  return true;
}

}  // namespace rastool
