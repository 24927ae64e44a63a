/* SPDX-License-Identifier: MIT */
/* What the preloaded shims of these tests (late_create.c, hold_copy.c) tell
 * their test: a line appended to a file that a variable names, through the
 * system calls alone, so that nothing the shim wraps is called. */
#ifndef RASFLT_TESTS_TOOL_FILES_SHIM_NOTE_H
#define RASFLT_TESTS_TOOL_FILES_SHIM_NOTE_H

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Appends `words` and a newline, in one write, to the file named by the
 * variable `name`. */
static void note(const char* name, const char* words) {
  const char* path = getenv(name);
  if (path == NULL) return;
  char line[8300];
  const size_t n = strlen(words) < sizeof line - 1 ? strlen(words) : sizeof line - 1;
  memcpy(line, words, n);
  line[n] = '\n';
  const long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  (void)syscall(SYS_write, fd, line, n + 1);
  (void)syscall(SYS_close, fd);
}

#endif /* RASFLT_TESTS_TOOL_FILES_SHIM_NOTE_H */
