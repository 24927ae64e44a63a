/* SPDX-License-Identifier: MIT */
/* Preloaded below rastool: reads of a file opened through a descriptor's
 * name (/proc/self/fd/N, as the module opens its input) fail with EIO once
 * the file position reaches FAIL_READS_FROM bytes, or with FAIL_READS_SHORT
 * set come up short there (0 bytes, no error). The host's own reads of the
 * input (through the descriptor it opened by name) go through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kTracked = 256 };
static char throughName[kTracked];

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (real == NULL) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  const int fd = real(path, flags, mode);
  if (fd >= 0 && fd < kTracked) throughName[fd] = strncmp(path, "/proc/self/fd/", 14) == 0;
  return fd;
}

int close(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (fd >= 0 && fd < kTracked) throughName[fd] = 0;
  return real(fd);
}

ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  const char* from = getenv("FAIL_READS_FROM");
  if (from != NULL && fd >= 0 && fd < kTracked && throughName[fd] &&
      lseek(fd, 0, SEEK_CUR) >= atol(from)) {
    if (getenv("FAIL_READS_SHORT") != NULL) return 0;
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, count);
}
