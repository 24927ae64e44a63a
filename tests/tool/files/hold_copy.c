/* SPDX-License-Identifier: MIT */
/* Preloaded below rastool: holds the rewrite in place of one file at a
 * chosen moment, so that a test can end the process there, and then lets it
 * go on or ends it from inside. The file is HOLD_COPY_TARGET (known by its
 * device and inode, whatever name the tool opens it by); the moment is
 * HOLD_COPY_AT:
 *   write  after the first piece of the new contents went into the file
 *          (each write or copy_file_range into it takes at most 64 KiB, so
 *          that a large file takes several: it is half old, half new);
 *   fsync  inside the file's fsync, before it runs (the new contents are in
 *          whole, not yet synced);
 *   keep   after the first piece of the file was read or copied out (its
 *          old contents half copied aside; the file itself not touched).
 * When the moment comes, a line "held" goes to the file HOLD_COPY_READY and
 * the thread waits; what then happens is HOLD_COPY_THEN:
 *   wait             the thread goes on once the process has taken a signal
 *                    through sigwait() (its signal thread ends it), else
 *                    after 30 s; the test sends the signal;
 *   segv, bus, terminate, abort
 *                    the held thread itself faults (a write through a null
 *                    pointer; a read of a mapping whose file was cut), calls
 *                    std::terminate, or abort();
 *   segv-apart, bus-apart, terminate-apart, abort-apart
 *                    a new thread does that, and the held thread goes on
 *                    200 ms later (long after a process that does not wait
 *                    for it has ended).
 * HOLD_COPY_LOG, when set, gets in order each fsync ("fsync PATH"), each
 * rename ("rename FROM TO") and the first change of the file ("changed"),
 * so that a test can tell what was on the disk before the file changed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "shim_note.h"

enum { kPiece = 65536 };

static dev_t targetDevice;
static ino_t targetInode;
static int haveTarget;
static const char* moment = "write";
static const char* then = "wait";
static atomic_int held;      /* the moment came (once only) */
static atomic_int signalled; /* sigwait returned a signal */
static atomic_int changed;   /* the file was written to */

__attribute__((constructor)) static void start(void) {
  const char* path = getenv("HOLD_COPY_TARGET");
  struct stat facts;
  if (path != NULL && stat(path, &facts) == 0) {
    targetDevice = facts.st_dev;
    targetInode = facts.st_ino;
    haveTarget = 1;
  }
  if (getenv("HOLD_COPY_AT") != NULL) moment = getenv("HOLD_COPY_AT");
  if (getenv("HOLD_COPY_THEN") != NULL) then = getenv("HOLD_COPY_THEN");
}

static void nap(long milliseconds) {
  const struct timespec t = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  (void)nanosleep(&t, NULL);
}

static void pathOf(int fd, char* out, size_t room) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, room - 1);
  out[n > 0 ? n : 0] = '\0';
}

static int isTarget(int fd) {
  struct stat facts;
  return haveTarget && fstat(fd, &facts) == 0 && facts.st_dev == targetDevice &&
         facts.st_ino == targetInode;
}

/* A fault of this thread's own: SIGSEGV by a write through a null pointer,
 * SIGBUS by a read of a mapped file that was cut short. */
static void fault(const char* kind) {
  if (strcmp(kind, "segv") == 0) {
    *(volatile int*)(uintptr_t)0 = 1;
  } else if (strcmp(kind, "bus") == 0) {
    const int fd = (int)syscall(SYS_memfd_create, "cut", 0);
    if (fd >= 0 && ftruncate(fd, 4096) == 0) {
      volatile const char* at = mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
      if (at != MAP_FAILED && ftruncate(fd, 0) == 0) (void)at[0];
    }
  } else if (strcmp(kind, "terminate") == 0) {
    void (*terminate)(void) = (void (*)(void))dlsym(RTLD_DEFAULT, "_ZSt9terminatev");
    if (terminate != NULL) terminate();
  } else if (strcmp(kind, "abort") == 0) {
    abort();
  }
  note("HOLD_COPY_READY", "the fault did not happen");
}

static atomic_int apartStarted;

static void* apart(void* kind) {
  atomic_store(&apartStarted, 1);
  fault((const char*)kind);
  return NULL;
}

/* The moment has come: holds the calling thread as HOLD_COPY_THEN says. */
static void hold(void) {
  if (atomic_exchange(&held, 1)) return;
  note("HOLD_COPY_READY", "held");
  static char kind[32];
  snprintf(kind, sizeof kind, "%s", then);
  char* dash = strchr(kind, '-');
  if (strcmp(then, "wait") == 0) {
    for (int i = 0; i < 30000 && !atomic_load(&signalled); ++i) nap(1);
    return;
  }
  if (dash == NULL) {
    fault(kind);
    return;
  }
  *dash = '\0';
  pthread_t thread;
  if (pthread_create(&thread, NULL, apart, kind) != 0) {
    note("HOLD_COPY_READY", "no thread");
    return;
  }
  while (!atomic_load(&apartStarted)) nap(1);
  nap(200);
}

static void noteChange(int fd) {
  if (isTarget(fd) && !atomic_exchange(&changed, 1)) note("HOLD_COPY_LOG", "changed");
}

ssize_t write(int fd, const void* buffer, size_t n) {
  const int target = isTarget(fd);
  if (target && n > kPiece) n = kPiece;
  if (target) noteChange(fd);
  const ssize_t wrote = syscall(SYS_write, fd, buffer, n);
  if (target && wrote > 0 && strcmp(moment, "write") == 0) hold();
  return wrote;
}

ssize_t read(int fd, void* buffer, size_t n) {
  const int target = isTarget(fd);
  if (target && n > kPiece) n = kPiece;
  const ssize_t got = syscall(SYS_read, fd, buffer, n);
  if (target && got > 0 && strcmp(moment, "keep") == 0) hold();
  return got;
}

ssize_t copy_file_range(int in, off_t* inAt, int out, off_t* outAt, size_t n, unsigned flags) {
  const int from = isTarget(in), to = isTarget(out);
  if ((from || to) && n > kPiece) n = kPiece;
  if (to) noteChange(out);
  const ssize_t copied = syscall(SYS_copy_file_range, in, inAt, out, outAt, n, flags);
  if (copied > 0 && to && strcmp(moment, "write") == 0) hold();
  if (copied > 0 && from && strcmp(moment, "keep") == 0) hold();
  return copied;
}

int ftruncate(int fd, off_t size) {
  noteChange(fd);
  return (int)syscall(SYS_ftruncate, fd, size);
}
int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }

int fsync(int fd) {
  char path[4200], words[4300];
  pathOf(fd, path, sizeof path);
  snprintf(words, sizeof words, "fsync %s", path);
  note("HOLD_COPY_LOG", words);
  if (isTarget(fd) && strcmp(moment, "fsync") == 0) hold();
  return (int)syscall(SYS_fsync, fd);
}

int rename(const char* from, const char* to) {
  char words[8300];
  snprintf(words, sizeof words, "rename %s %s", from, to);
  note("HOLD_COPY_LOG", words);
  return (int)syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to);
}

int sigwait(const sigset_t* set, int* signal) {
  static int (*next)(const sigset_t*, int*);
  if (next == NULL) next = (int (*)(const sigset_t*, int*))dlsym(RTLD_NEXT, "sigwait");
  const int status = next(set, signal);
  if (status == 0) atomic_store(&signalled, 1);
  return status;
}
