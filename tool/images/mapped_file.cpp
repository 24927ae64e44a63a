// SPDX-License-Identifier: MIT
// A file mapped read-only, its pages given back behind a reading.
#include "tool/images/mapped_file.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tool/platform/failure.h"

namespace rastool {

bool MappedFile::map(int fd, uint64_t size, std::string* why) {
  release();
  if (size == 0) return true;
  if (size > SIZE_MAX / 2)
    return failWith(why, "cannot be read: larger than this program can address");
  const size_t n = static_cast<size_t>(size);
  void* at = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  if (at == MAP_FAILED) return failWith(why, std::string("cannot be read: ") + strerror(errno));
  // Read once from the start: the kernel reads ahead further and drops
  // pages behind sooner. A hint; a refusal changes nothing.
  (void)madvise(at, n, MADV_SEQUENTIAL);
  data_ = static_cast<const unsigned char*>(at);
  size_ = n;
  done_ = 0;
  return true;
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

void MappedFile::release() {
  if (data_ == nullptr) return;
  // Cannot fail for a mapping this object made.
  (void)munmap(const_cast<unsigned char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  done_ = 0;
}

}  // namespace rastool
