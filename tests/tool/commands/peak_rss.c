/* SPDX-License-Identifier: MIT */
/* peak_rss PROGRAM [ARG...]: runs PROGRAM, its standard output thrown away,
 * and prints its peak resident set in KiB as wait4 gives it. Forked from
 * this small program, so that the peak is the child's own, not that of a
 * larger parent it was copied from. Exits with the child's status. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 125;
  fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 125;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return 125;
  printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
