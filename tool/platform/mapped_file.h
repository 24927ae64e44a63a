// SPDX-License-Identifier: MIT
// A regular file's bytes in memory without a copy: mapped read-only on POSIX
// systems, read whole on Windows (where a plain read measures as well for
// the sizes a raster file holds, and needs no second code path to test).
#ifndef RASFLT_TOOL_PLATFORM_MAPPED_FILE_H
#define RASFLT_TOOL_PLATFORM_MAPPED_FILE_H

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
  // it; the mapping outlives it), for reading from the start to the end. A size of 0 maps nothing
  // and succeeds. False, with the system's words in *why ("cannot be read: ..."), when the file
  // cannot be mapped or read, or is larger than this process can address.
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
  // The system's part (mapped_file_posix.cpp, mapped_file_windows.cpp): the
  // n > 0 bytes of the file on `fd` in memory, or null with the words of
  // map() in *why; and giving them back.
  static const unsigned char* place(int fd, size_t n, std::string* why);
  static void unplace(const unsigned char* data, size_t n);

  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  size_t done_ = 0;  // bytes already given back by doneBefore
};

}  // namespace rastool

#endif  // RASFLT_TOOL_PLATFORM_MAPPED_FILE_H
