/* Preloaded into menusql by whole_or_absent.py to take away what some file systems and systems
 * lack, so that the tool's other paths run on any machine:
 *   MENUSQL_SHIM=tmpfile  open() with O_TMPFILE fails with EOPNOTSUPP (FUSE, network file systems)
 *   MENUSQL_SHIM=link     linkat() of a descriptor (AT_EMPTY_PATH) or of its /proc entry fails,
 *                         as without /proc and without the privilege
 * Built by the test with the system's C compiler: cc -shared -fPIC -o shim.so no_tmpfile_shim.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

static int shimmed(const char *what) {
  const char *mode = getenv("MENUSQL_SHIM");
  return mode != NULL && strcmp(mode, what) == 0;
}

static mode_t modeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

/* Every way of opening goes on to the system's openat or openat64, unless it asks for an unnamed file
 * that the shim takes away. */
static int openThrough(const char *next, int directory, const char *path, int flags, mode_t mode) {
  if (shimmed("tmpfile") && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int (*call)(int, const char *, int, ...) = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, next);
  return call(directory, path, flags, mode);
}

int open(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return openThrough("openat", AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return openThrough("openat64", AT_FDCWD, path, flags, mode);
}

int openat(int directory, const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return openThrough("openat", directory, path, flags, mode);
}

int openat64(int directory, const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return openThrough("openat64", directory, path, flags, mode);
}

int linkat(int fromDirectory, const char *from, int toDirectory, const char *to, int flags) {
  if (shimmed("link") && ((flags & AT_EMPTY_PATH) != 0 || strncmp(from, "/proc/", 6) == 0)) {
    errno = (flags & AT_EMPTY_PATH) != 0 ? EPERM : ENOENT;
    return -1;
  }
  int (*next)(int, const char *, int, const char *, int) =
      (int (*)(int, const char *, int, const char *, int))dlsym(RTLD_NEXT, "linkat");
  return next(fromDirectory, from, toDirectory, to, flags);
}
