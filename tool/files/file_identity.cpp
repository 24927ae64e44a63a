#include "tool/files/file_identity.h"

#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace rastool {

#if defined(_WIN32)
namespace {

FileIdentity identityOfHandle(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION facts;
  if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &facts)) {
    identity.known = true;
    identity.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                       (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    identity.volume = facts.dwVolumeSerialNumber;
    identity.index = (static_cast<uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
  }
  return identity;
}

}  // namespace

FileIdentity identityOf(const std::string& name, bool asOutput) {
  if (name == "-") {
    return identityOfHandle(
        reinterpret_cast<HANDLE>(_get_osfhandle(asOutput ? _fileno(stdout) : _fileno(stdin))));
  }
  // No access asked for: the file's facts only, folders and open files too.
  const HANDLE handle =
      CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FileIdentity identity = identityOfHandle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return identity;
}

bool standardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool standardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

#else

FileIdentity identityOf(const std::string& name, bool asOutput) {
  FileIdentity identity;
  struct stat facts;
  const int got = name == "-" ? fstat(asOutput ? STDOUT_FILENO : STDIN_FILENO, &facts)
                              : stat(name.c_str(), &facts);
  if (got == 0) {
    identity.known = true;
    identity.regular = S_ISREG(facts.st_mode);
    identity.volume = static_cast<uint64_t>(facts.st_dev);
    identity.index = static_cast<uint64_t>(facts.st_ino);
  }
  return identity;
}

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

#endif

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.regular && b.regular && a.volume == b.volume && a.index == b.index;
}

}  // namespace rastool
