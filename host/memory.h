// SPDX-License-Identifier: MIT
// Owning guards for what the module takes from the host kernel.
//
// Each entry point keeps its blocks and its file in these guards, so that
// every return releases them without a clean-up list on each path: the saver
// declares them in the order of acquisition and they go in reverse order;
// the loader keeps them in one owner record that releases them in the order
// its contract states.
#ifndef RASFLT_HOST_MEMORY_H
#define RASFLT_HOST_MEMORY_H

#include <stdint.h>

#include "rasflt/hostkern.h"

namespace rasflt {

// The largest block hostAlloc can be asked for: its size argument is 32 bits.
constexpr uint64_t kMaxAllocSize = UINT32_MAX;

// A block from hostAlloc, freed with hostFree when the guard goes away.
class HostBlock {
 public:
  HostBlock() = default;
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  ~HostBlock() { release(); }

  // Allocates `size` bytes. A size beyond what hostAlloc takes fails here
  // without calling it. Returns false when there is no block.
  [[nodiscard]] bool allocate(uint64_t size) {
    release();
    if (size > kMaxAllocSize) return false;
    data_ = static_cast<unsigned char*>(hostAlloc(static_cast<uint32_t>(size)));
    return data_ != nullptr;
  }

  void release() {
    if (data_ != nullptr) (void)hostFree(data_);  // nothing to do if the host balks
    data_ = nullptr;
  }

  unsigned char* data() const { return data_; }

 private:
  unsigned char* data_ = nullptr;
};

// A file handle from hostOpen, closed with hostClose when the guard goes away.
class HostFile {
 public:
  HostFile() = default;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile() { close(); }

  // Opens `path`; false when hostOpen gives a negative handle.
  [[nodiscard]] bool open(const char* path, int32_t flags, int32_t mode) {
    close();
    handle_ = hostOpen(path, flags, mode);
    return handle_ >= 0;
  }

  void close() {
    if (handle_ >= 0) (void)hostClose(handle_);  // nothing can be done about a failed close
    handle_ = -1;
  }

  int32_t handle() const { return handle_; }

 private:
  int32_t handle_ = -1;
};

}  // namespace rasflt

#endif  // RASFLT_HOST_MEMORY_H
