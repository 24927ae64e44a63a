// SPDX-License-Identifier: MIT
#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tool/platform/mapped_file.h"

namespace rastool {

const unsigned char* MappedFile::place(int fd, size_t n, std::string* why) {
  void* at = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  if (at == MAP_FAILED) {
    *why = std::string("cannot be read: ") + strerror(errno);
    return nullptr;
  }
  // Read once from the start: the kernel reads ahead further and drops
  // pages behind sooner. A hint; a refusal changes nothing.
  (void)madvise(at, n, MADV_SEQUENTIAL);
  return static_cast<const unsigned char*>(at);
}

void MappedFile::unplace(const unsigned char* data, size_t n) {
  // Cannot fail for a mapping this object made.
  (void)munmap(const_cast<unsigned char*>(data), n);
}

void MappedFile::doneBefore(size_t offset) {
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
}

}  // namespace rastool
