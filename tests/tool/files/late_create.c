/* SPDX-License-Identifier: MIT */
/* Preloaded below rastool: the module's create of its output (an open() with
 * O_CREAT that the module makes through the host kernel library) is held
 * back until the process has dealt with the signal that ends it, as a
 * create that a thread was inside when the signal came would be. The open
 * waits with every signal blocked (as inside a system call that takes its
 * time) and adds a line to the file LATE_CREATE_READY, so that a test
 * knows when to send the signal. The tool's raise() of that signal, once
 * its clean-up is done, lets every waiting open go, waits up to 5 s for
 * them to finish (each adds "created" or "refused: ENOENT" to
 * LATE_CREATE_LOG, and then holds its thread), and only then raises it. A
 * clean-up that leaves nothing behind must leave nothing here either. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "shim_note.h"

static atomic_int waiting;  /* opens held back */
static atomic_int finished; /* of those, the ones that went on and returned */
static atomic_int released; /* raise() has let them go */
static int (*realRaise)(int);

__attribute__((constructor)) static void start(void) { realRaise = dlsym(RTLD_NEXT, "raise"); }

static void napMilliseconds(long n) {
  const struct timespec t = {n / 1000, (n % 1000) * 1000000L};
  (void)nanosleep(&t, NULL);
}

/* Whether the open was called from the host kernel library, or from the
 * module itself where the kernel's hostOpen ends in a jump to open(). */
static int fromModule(const void* caller) {
  Dl_info info;
  return dladdr(caller, &info) != 0 && info.dli_fname != NULL &&
         (strstr(info.dli_fname, "hostkern") != NULL || strstr(info.dli_fname, "rasflt") != NULL);
}

static int lateOpen(const char* path, int flags, mode_t mode) {
  sigset_t all, before;
  sigfillset(&all);
  (void)pthread_sigmask(SIG_BLOCK, &all, &before);
  atomic_fetch_add(&waiting, 1);
  note("LATE_CREATE_READY", path);
  for (int i = 0; i < 60000 && !atomic_load(&released); ++i) napMilliseconds(1);
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, flags, mode);
  const int error = errno;
  note("LATE_CREATE_LOG", fd >= 0 ? "created" : error == ENOENT ? "refused: ENOENT" : "refused");
  atomic_fetch_add(&finished, 1);
  /* The process ends now: this thread does not go on to use the file. */
  napMilliseconds(5000);
  (void)pthread_sigmask(SIG_SETMASK, &before, NULL);
  errno = error;
  return fd;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
  va_end(args);
  if ((flags & O_CREAT) && fromModule(__builtin_return_address(0)))
    return lateOpen(path, flags, mode);
  return (int)syscall(SYS_openat, AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int raise(int signal) {
  if (atomic_load(&waiting) > 0) {
    note("LATE_CREATE_LOG", "released");
    atomic_store(&released, 1);
    for (int i = 0; i < 5000 && atomic_load(&finished) < atomic_load(&waiting); ++i)
      napMilliseconds(1);
  }
  return realRaise(signal);
}
