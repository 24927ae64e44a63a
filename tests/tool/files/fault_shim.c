/* SPDX-License-Identifier: MIT */
/* A fault layer below rastool, loaded with LD_PRELOAD: it fails the Nth
 * call of one function, N and the function named by RASFLT_FAULT ("read:5",
 * "malloc:120"), once, the way the system would fail it, and notes in the
 * file RASFLT_FAULT_LOG that it did; with a "+" after N ("write:5+"), that
 * call and every later one of the function (a disk that has gone bad). Calls pass to the system
 * unchanged otherwise (through syscall(2), or glibc's own allocator, so that the layer needs
 * nothing it wraps). Only the calls the program makes itself are seen: stdio's own reads and writes
 * inside glibc are not.
 *
 * Functions: malloc, read, write, lseek, ftruncate, rename, close,
 * fallocate, open (open and openat), copy_file_range, fsync, and stdio's
 * fread, fwrite and fclose (which fail as their read, write or close would:
 * a short count or EOF, the stream's error set). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);

enum {
  kMalloc,
  kRead,
  kWrite,
  kLseek,
  kFtruncate,
  kRename,
  kClose,
  kFallocate,
  kOpen,
  kCopyFileRange,
  kFsync,
  kFread,
  kFwrite,
  kFclose,
  kKinds
};
static const char* const kNames[kKinds] = {
    "malloc",    "read", "write",           "lseek", "ftruncate", "rename", "close",
    "fallocate", "open", "copy_file_range", "fsync", "fread",     "fwrite", "fclose"};
/* The error each gives when it fails, as the system would. */
static const int kErrors[kKinds] = {ENOMEM, EIO,    ENOSPC, EIO, EIO, EIO,    EIO,
                                    ENOSPC, EMFILE, EIO,    EIO, EIO, ENOSPC, EIO};

static int target = -1; /* the function to fail */
static long failAt = 0; /* its call to fail, from 1 */
static long calls = 0;  /* its calls so far */
static int onward = 0;  /* every call from failAt on */
static int ready = 0;

static void setUp(void) {
  ready = 1;
  const char* plan = getenv("RASFLT_FAULT");
  if (plan == NULL) return;
  const char* colon = strchr(plan, ':');
  if (colon == NULL) return;
  for (int k = 0; k < kKinds; ++k) {
    if (strlen(kNames[k]) == (size_t)(colon - plan) &&
        strncmp(plan, kNames[k], colon - plan) == 0) {
      target = k;
    }
  }
  char* end = NULL;
  failAt = strtol(colon + 1, &end, 10);
  onward = end != NULL && *end == '+';
}

__attribute__((constructor)) static void start(void) { setUp(); }

/* Whether this call of `kind` is the one to fail; notes it when it is. */
static int fires(int kind) {
  if (!ready || kind != target) return 0;
  ++calls;
  if (calls != failAt && !(onward && calls > failAt)) return 0;
  const char* log = getenv("RASFLT_FAULT_LOG");
  if (log != NULL) {
    const long fd = syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      (void)syscall(SYS_write, fd, "fired\n", 6);
      (void)syscall(SYS_close, fd);
    }
  }
  errno = kErrors[kind];
  return 1;
}

/* The calls counted, for the sweep's figures. */
__attribute__((destructor)) static void finish(void) {
  const char* log = getenv("RASFLT_FAULT_LOG");
  if (log == NULL || target < 0) return;
  char line[64];
  const int n = snprintf(line, sizeof line, "calls %ld\n", calls);
  const long fd = syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    (void)syscall(SYS_write, fd, line, (size_t)n);
    (void)syscall(SYS_close, fd);
  }
}

void* malloc(size_t size) {
  if (fires(kMalloc)) return NULL;
  return __libc_malloc(size);
}

ssize_t read(int fd, void* buffer, size_t n) {
  if (fires(kRead)) return -1;
  return syscall(SYS_read, fd, buffer, n);
}

ssize_t write(int fd, const void* buffer, size_t n) {
  if (fires(kWrite)) return -1;
  return syscall(SYS_write, fd, buffer, n);
}

off_t lseek(int fd, off_t offset, int whence) {
  if (fires(kLseek)) return -1;
  return syscall(SYS_lseek, fd, offset, whence);
}
off_t lseek64(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }

int ftruncate(int fd, off_t size) {
  if (fires(kFtruncate)) return -1;
  return (int)syscall(SYS_ftruncate, fd, size);
}
int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }

int rename(const char* from, const char* to) {
  if (fires(kRename)) return -1;
  return (int)syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to);
}

int close(int fd) {
  if (fires(kClose)) {
    /* As Linux does: the descriptor is gone even when close fails. */
    (void)syscall(SYS_close, fd);
    errno = EIO;
    return -1;
  }
  return (int)syscall(SYS_close, fd);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (fires(kFallocate)) return -1;
  return (int)syscall(SYS_fallocate, fd, mode, offset, length);
}
int fallocate64(int fd, int mode, off_t offset, off_t length) {
  return fallocate(fd, mode, offset, length);
}

int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  if (fires(kOpen)) return -1;
  return (int)syscall(SYS_openat, folder, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  return openat(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

ssize_t copy_file_range(int in, off_t* inAt, int out, off_t* outAt, size_t n, unsigned flags) {
  if (fires(kCopyFileRange)) return -1;
  return syscall(SYS_copy_file_range, in, inAt, out, outAt, n, flags);
}

int fsync(int fd) {
  if (fires(kFsync)) return -1;
  return (int)syscall(SYS_fsync, fd);
}

/* stdio's own, looked up once: glibc's stdio calls its internal read and
 * write, which this layer does not see. */
static size_t (*realFread)(void*, size_t, size_t, FILE*);
static size_t (*realFwrite)(const void*, size_t, size_t, FILE*);
static int (*realFclose)(FILE*);

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  if (realFread == NULL) realFread = dlsym(RTLD_NEXT, "fread");
  if (fires(kFread)) {
    stream->_flags |= 0x20; /* _IO_ERR_SEEN: ferror() sees it */
    return 0;
  }
  return realFread(buffer, size, count, stream);
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  if (realFwrite == NULL) realFwrite = dlsym(RTLD_NEXT, "fwrite");
  if (fires(kFwrite)) {
    stream->_flags |= 0x20;
    return 0;
  }
  return realFwrite(buffer, size, count, stream);
}

int fclose(FILE* stream) {
  if (realFclose == NULL) realFclose = dlsym(RTLD_NEXT, "fclose");
  if (fires(kFclose)) {
    (void)realFclose(stream); /* the stream is gone even when fclose fails */
    errno = EIO;
    return EOF;
  }
  return realFclose(stream);
}
