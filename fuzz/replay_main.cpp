// SPDX-License-Identifier: MIT
// The main of a fuzz target built without libFuzzer: runs the target once on
// each file named on the command line, so that a corpus replays as tests with
// any compiler. A broken invariant aborts inside the target.
#include <stdint.h>
#include <stdio.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    FILE* f = fopen(argv[i], "rb");
    if (f == nullptr) {
      fprintf(stderr, "cannot open %s\n", argv[i]);
      return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    printf("%s: %lu bytes, ok\n", argv[i], static_cast<unsigned long>(bytes.size()));
  }
  return 0;
}
