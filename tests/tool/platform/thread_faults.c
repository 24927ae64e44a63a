/* SPDX-License-Identifier: MIT */
/* A library preloaded below rastool that fails what a thread needs, to show
 * that no thread ends the process:
 *   THREAD_FAULTS_NO_THREADS=1       every pthread_create fails (EAGAIN)
 *   THREAD_FAULTS_MALLOC_ABOVE=N     on threads other than the main one,
 *                                    every malloc of more than N bytes fails
 *   THREAD_FAULTS_COUNT=FILE         the threads started, written to FILE at
 *                                    exit
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);

static int threadsStarted;
static long mallocLimit = -1; /* none */

__attribute__((constructor)) static void readSettings(void) {
  const char* text = getenv("THREAD_FAULTS_MALLOC_ABOVE");
  if (text != NULL) mallocLimit = atol(text);
}

static int onMainThread(void) { return syscall(SYS_gettid) == getpid(); }

void* malloc(size_t size) {
  if (mallocLimit >= 0 && size > (size_t)mallocLimit && !onMainThread()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  typedef int (*Create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static Create next;
  if (getenv("THREAD_FAULTS_NO_THREADS") != NULL) return EAGAIN;
  if (next == NULL) next = (Create)dlsym(RTLD_NEXT, "pthread_create");
  const int status = next(thread, attr, start, arg);
  if (status == 0) __atomic_add_fetch(&threadsStarted, 1, __ATOMIC_SEQ_CST);
  return status;
}

__attribute__((destructor)) static void writeCount(void) {
  const char* path = getenv("THREAD_FAULTS_COUNT");
  if (path == NULL) return;
  FILE* f = fopen(path, "w");
  if (f == NULL) return;
  fprintf(f, "%d\n", __atomic_load_n(&threadsStarted, __ATOMIC_SEQ_CST));
  fclose(f);
}
