#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "tool/platform/system.h"

// The mingw start-up code expands wildcards (*.ras) on the command line.
extern "C" {
int _dowildcard = -1;
}

namespace rastool {
namespace {

// False, with errno set to `error`.
bool failWith(int error) {
  errno = error;
  return false;
}

}  // namespace

bool isWindowsBuild() { return true; }

int cpusAllowed() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

uint64_t physicalMemory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullTotalPhys) : 0;
}

bool isTerminal(FILE* f) { return _isatty(_fileno(f)) != 0; }

void setBinary(FILE* f) { (void)_setmode(_fileno(f), _O_BINARY); }  // already so if it fails

unsigned long processId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

std::string temporaryFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof buffer, buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(".\\");
}

int binaryOpenFlag() { return O_BINARY; }

bool writeAll(int fd, const unsigned char* data, size_t n) {
  while (n > 0) {
    const int wrote = _write(fd, data, static_cast<unsigned>(n > 65536 ? 65536 : n));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    n -= static_cast<size_t>(wrote);
  }
  return true;
}

bool closeFile(int fd) { return _close(fd) == 0; }

bool truncateFile(int fd, uint64_t size) {
  if (size > 0x7FFFFFFF) return failWith(EFBIG);  // the most _chsize takes
  return _chsize(fd, static_cast<long>(size)) == 0;
}

LinkState readSymbolicLink(const std::string&, std::string*) { return LinkState::kNotALink; }

bool realName(const std::string& path, std::string* out) {
  *out = path;
  return true;
}

void keepOwnerAndMode(const std::string& path, long, long, unsigned mode) {
  (void)chmod(path.c_str(), static_cast<int>(mode));  // kept where the system lets it
}

void giveNewFileMode(const std::string&) {}

bool replaceFile(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  // The system's reason in the C library's terms, for strerror.
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return failWith(ENOENT);
    case ERROR_DISK_FULL: return failWith(ENOSPC);
    case ERROR_NOT_SAME_DEVICE: return failWith(EXDEV);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return failWith(EACCES);
    default: return failWith(EIO);
  }
}

void pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace rastool
