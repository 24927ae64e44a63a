#include "tool/platform/mapped_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <io.h>
#include <stdio.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace rastool {

bool MappedFile::map(int fd, uint64_t size, std::string* why) {
  release();
  if (size == 0) return true;
  if (size > SIZE_MAX / 2) {
    *why = "cannot be read: larger than this program can address";
    return false;
  }
  const size_t n = static_cast<size_t>(size);
#if defined(_WIN32)
  unsigned char* bytes = static_cast<unsigned char*>(malloc(n));
  if (bytes == nullptr) {
    *why = "not enough memory to read the file";
    return false;
  }
  size_t held = 0;
  if (_lseeki64(fd, 0, SEEK_SET) != 0) {
    *why = std::string("cannot be read: ") + strerror(errno);
    free(bytes);
    return false;
  }
  while (held < n) {
    const size_t ask = n - held < (size_t{1} << 30) ? n - held : (size_t{1} << 30);
    const int got = _read(fd, bytes + held, static_cast<unsigned>(ask));
    if (got <= 0) {
      *why = got == 0 ? "cannot be read: the file became shorter"
                      : std::string("cannot be read: ") + strerror(errno);
      free(bytes);
      return false;
    }
    held += static_cast<size_t>(got);
  }
  data_ = bytes;
#else
  void* at = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  if (at == MAP_FAILED) {
    *why = std::string("cannot be read: ") + strerror(errno);
    return false;
  }
  // Read once from the start: the kernel reads ahead further and drops
  // pages behind sooner. A hint; a refusal changes nothing.
  (void)madvise(at, n, MADV_SEQUENTIAL);
  data_ = static_cast<const unsigned char*>(at);
#endif
  size_ = n;
  done_ = 0;
  return true;
}

void MappedFile::doneBefore(size_t offset) {
#if !defined(_WIN32)
  // Whole pages only, and in steps of some MiB so that a caller may say it
  // after every row.
  constexpr size_t kStep = size_t{4} << 20;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (offset < done_) done_ = offset / page * page;  // another pass from the start
  if (data_ == nullptr || offset > size_ || offset - done_ < kStep) return;
  const size_t end = offset / page * page;
  if (end > done_) {
    // The mapping is read-only and private: its pages come back from the
    // file if read again. A hint; a refusal only keeps them.
    (void)madvise(const_cast<unsigned char*>(data_) + done_, end - done_, MADV_DONTNEED);
    done_ = end;
  }
#else
  (void)offset;
#endif
}

void MappedFile::release() {
  if (data_ == nullptr) return;
#if defined(_WIN32)
  free(const_cast<unsigned char*>(data_));
#else
  // Cannot fail for a mapping this object made.
  (void)munmap(const_cast<unsigned char*>(data_), size_);
#endif
  data_ = nullptr;
  size_ = 0;
  done_ = 0;
}

}  // namespace rastool
