/* What a fresh page of memory costs on this machine, for tools/bench.sh:
 *
 *   page_cost
 *
 * prints the CPU time (user + system) per page of writing once into 64 MiB of fresh memory,
 * first as it comes (one page fault per page), then with the pages asked for in one call before
 * (MADV_POPULATE_WRITE, as the tool does for its document), the median of five tries each. The
 * tool's document and the peer's tree are fresh memory, and the floor touches almost none, so
 * this cost, which differs by an order of magnitude between machines of one kind (on a virtual
 * machine the host may take a trap of its own at the first touch of each page), weighs on both
 * programs' ratios to the floor. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

enum { kBytes = 64 << 20, kTries = 5 };

static double cpuSeconds(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/* Microseconds of CPU per page to map fresh memory, optionally populate it, and write once into
 * each of its pages. */
static double microsecondsPerPage(int populate) {
  const long page = sysconf(_SC_PAGESIZE);
  const double start = cpuSeconds();
  volatile char* memory = mmap(NULL, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return -1;
#ifdef MADV_POPULATE_WRITE
  if (populate) (void)madvise((void*)memory, kBytes, MADV_POPULATE_WRITE);
#else
  (void)populate;
#endif
  for (long at = 0; at < kBytes; at += page) memory[at] = 1;
  const double spent = cpuSeconds() - start;
  munmap((void*)memory, kBytes);
  return spent * 1e6 / (double)(kBytes / page);
}

static int byValue(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(int populate) {
  double tries[kTries];
  for (int i = 0; i < kTries; ++i) tries[i] = microsecondsPerPage(populate);
  qsort(tries, kTries, sizeof tries[0], byValue);
  return tries[kTries / 2];
}

int main(void) {
  const double faulted = median(0);
  const double populated = median(1);
  printf("%.1f us per fresh %ld KiB page written (%.1f us when populated first)\n", faulted,
         sysconf(_SC_PAGESIZE) / 1024, populated);
  return 0;
}
