/* Runs one program for tools/bench.sh and appends what it cost to a file, one line per run:
 *
 *   wall_seconds user_seconds system_seconds peak_rss_kib
 *
 *   bench_run [--thp-off] RECORD PROGRAM [ARGS...]
 *
 * Standard input and output are the program's own. The times come from the kernel's accounting of
 * the child alone (wait4), to the microsecond, so that neither a shell nor a timer program is
 * counted with it. --thp-off disables transparent huge pages for the program with
 * prctl(PR_SET_THP_DISABLE), which it keeps across exec, whatever the machine's setting. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char** argv) {
  int first = 1;
  int thpOff = 0;
  if (argc > 1 && strcmp(argv[1], "--thp-off") == 0) {
    thpOff = 1;
    first = 2;
  }
  if (argc < first + 2) {
    fprintf(stderr, "usage: %s [--thp-off] RECORD PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const char* record = argv[first];
  char** command = argv + first + 1;

  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child == 0) {
    if (thpOff && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
      perror("prctl(PR_SET_THP_DISABLE)");
      _exit(126);
    }
    execvp(command[0], command);
    perror(command[0]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("wait4");
      return 1;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double wall = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;

  FILE* out = fopen(record, "a");
  if (out == NULL) {
    perror(record);
    return 1;
  }
  fprintf(out, "%.6f %.6f %.6f %ld\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
  fclose(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    fprintf(stderr, "%s ended abnormally (status %d)\n", command[0], status);
    return 1;
  }
  return 0;
}
