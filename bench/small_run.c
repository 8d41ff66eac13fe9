/* The yardstick of a small run: what any tool that turns a menu file into a script must do at the
 * least, as a plain C program started the ordinary way (dynamically linked, with the C library's
 * start-up). It reads the whole menu file with read(2), makes out/ where it is missing, and
 * publishes a file of SIZE bytes there as the tool does: written unnamed (O_TMPFILE), then given
 * its name, the local time in 14 digits, so that no reader sees it half written.
 *
 *   small_run MENU SIZE
 *
 * tools/small-runs.sh times the tool against it. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MENU SIZE\n", argv[0]);
    return 2;
  }
  const size_t size = strtoull(argv[2], NULL, 10);
  const int in = open(argv[1], O_RDONLY);
  if (in < 0) {
    perror(argv[1]);
    return 1;
  }
  static char chunk[256 << 10];
  unsigned sum = 0;
  ssize_t got;
  while ((got = read(in, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < got; i += 64) sum += (unsigned char)chunk[i];
  }
  close(in);

  if (mkdir("out", 0777) != 0 && errno != EEXIST) {
    perror("out");
    return 1;
  }
  const int file = open("out", O_TMPFILE | O_WRONLY, 0644);
  if (file < 0) {
    perror("out");
    return 1;
  }
  memset(chunk, 'x', sizeof chunk);
  for (size_t done = 0; done < size;) {
    const size_t part = size - done < sizeof chunk ? size - done : sizeof chunk;
    if (write(file, chunk, part) != (ssize_t)part) {
      perror("write");
      return 1;
    }
    done += part;
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char self[64];
  char name[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", file);
  strftime(name, sizeof name, "out/%Y%m%d%H%M%S.sql", &local);
  if (linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) {
    perror(name);
    return 1;
  }
  close(file);
  printf("%s %u\n", name, sum & 1);
  return 0;
}
