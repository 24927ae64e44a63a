// SPDX-License-Identifier: MIT
// A regular file's bytes in memory without a copy, mapped read-only (POSIX
// systems; the Windows build reads its inputs whole).
//
// Only the encode's input is mapped, because it measures better than
// reading it whole: encode of an 8192 x 8192 PPM (192 MiB, in the page
// cache), whole runs, median of 7, mapped against read whole
// (`/usr/bin/time -v rastool encode -q big.ppm out.ras`, the same with a
// build that reads it whole):
//   24 bits, type 1 (the rows borrow the input)  0.15 s against 0.28 s,
//                                                 196 MiB peak either way
//   8 bits (200 colours)                          0.28 s against 0.36 s,
//                                                 74 MiB peak against 260
//   24 bits, type 2 (--rle)                       0.43 s against 0.53 s,
//                                                 581 MiB peak either way
// A PNG is mapped too, for one way in for every regular file: encode -d 24
// of a 4096 x 4096 PNG of noise (48 MiB) takes 0.16 s and 100 MiB at its
// peak either way, but mapped those pages are the file's, which the system
// may take back, not the heap's. A mapped file cut short by another
// process while it is read faults (SIGBUS): files/signals.cpp ends the
// process then, temporary files removed; one rewritten in place shows its
// new bytes (ImageInput::unchanged tells).
#ifndef RASFLT_TOOL_IMAGES_MAPPED_FILE_H
#define RASFLT_TOOL_IMAGES_MAPPED_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace rastool {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { release(); }

  // Maps the `size` bytes of the regular file open on descriptor `fd` from
  // its start, wherever the descriptor stands (the caller keeps and closes
  // it; the mapping outlives it), for reading from the start to the end. A
  // size of 0 maps nothing and succeeds. False, with the system's words in
  // *why ("cannot be read: ..."), when the file cannot be mapped, or is
  // larger than this process can address.
  bool map(int fd, uint64_t size, std::string* why);

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

  // Says the bytes before `offset` are read, so the system may take their
  // pages back (the file keeps them in its cache): a hint for a reading
  // from the start to the end, which may be made again (an offset below the
  // last starts another). What data() holds does not change; bytes read
  // again come back from the file.
  void doneBefore(size_t offset);

  // Gives the bytes back; data() is null and size() 0 afterwards.
  void release();

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  size_t done_ = 0;  // bytes already given back by doneBefore
};

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_MAPPED_FILE_H
