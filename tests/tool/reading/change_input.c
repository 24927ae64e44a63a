/* SPDX-License-Identifier: MIT */
/* Preloaded below rastool: changes an input file once while it is read, at
 * a moment held fixed, as another program might. CHANGE_INPUT names the
 * file; CHANGE_INPUT_HOW says how:
 *   cut:N         truncated to N bytes
 *   rewrite:FILE  FILE's bytes written over it in place, as cp does
 * and CHANGE_INPUT_WHEN when:
 *   read:N        the module's first read of it at a position of N or more
 *                 (a file opened through a descriptor's name, /proc/self/fd/N,
 *                 as the module opens a decode's input)
 *   create        the module's create of its output (an open with O_CREAT
 *                 of a temporary's name, ".tmp" in it)
 *   map           rastool's mapping of it (mmap of a descriptor open on it) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kTracked = 256 };
static char throughName[kTracked];
static int done;

static int (*realOpen)(const char*, int, ...);

/* Whether `fd` is open on the file CHANGE_INPUT names. */
static int isInput(int fd) {
  const char* path = getenv("CHANGE_INPUT");
  struct stat a, b;
  return path != NULL && fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

/* Makes the change, once, when CHANGE_INPUT_WHEN is `when`. */
static void change(const char* when) {
  const char* path = getenv("CHANGE_INPUT");
  const char* how = getenv("CHANGE_INPUT_HOW");
  const char* at = getenv("CHANGE_INPUT_WHEN");
  if (done || path == NULL || how == NULL || at == NULL || strcmp(at, when) != 0) return;
  done = 1;
  if (realOpen == NULL) realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  if (strncmp(how, "cut:", 4) == 0) {
    (void)truncate(path, atol(how + 4));
    return;
  }
  if (strncmp(how, "rewrite:", 8) != 0) return;
  const int from = realOpen(how + 8, O_RDONLY);
  const int to = realOpen(path, O_WRONLY | O_TRUNC);
  char buffer[65536];
  ssize_t n;
  while (from >= 0 && to >= 0 && (n = read(from, buffer, sizeof buffer)) > 0) {
    if (write(to, buffer, (size_t)n) != n) break;
  }
  if (from >= 0) close(from);
  if (to >= 0) close(to);
}

int open(const char* path, int flags, ...) {
  if (realOpen == NULL) realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
    if (strstr(path, ".tmp") != NULL) change("create");
  }
  const int fd = realOpen(path, flags, mode);
  if (fd >= 0 && fd < kTracked) throughName[fd] = strncmp(path, "/proc/self/fd/", 14) == 0;
  return fd;
}

ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  const char* at = getenv("CHANGE_INPUT_WHEN");
  if (!done && at != NULL && strncmp(at, "read:", 5) == 0 && fd >= 0 && fd < kTracked &&
      throughName[fd] && lseek(fd, 0, SEEK_CUR) >= atol(at + 5)) {
    /* Held as "read" for change(): the position is reached. */
    setenv("CHANGE_INPUT_WHEN", "read", 1);
    change("read");
  }
  return real(fd, buffer, count);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static void* (*real)(void*, size_t, int, int, int, off_t);
  if (real == NULL) real = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
  void* mapped = real(address, length, protection, flags, fd, offset);
  if (mapped != MAP_FAILED && fd >= 0 && isInput(fd)) change("map");
  return mapped;
}
