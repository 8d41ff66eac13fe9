/* Preloaded into menusql by whole_or_absent.py to take away what some file systems and systems
 * lack, so that the tool's other paths run on any machine:
 *   MENUSQL_SHIM=tmpfile  open() with O_TMPFILE fails with EOPNOTSUPP (FUSE, network file systems)
 *   MENUSQL_SHIM=link     linkat() of a descriptor (AT_EMPTY_PATH) or of its /proc entry fails,
 *                         as without /proc and without the privilege
 *   MENUSQL_SHIM=noreplace  no step that publishes without replacing, as on FUSE vfat and many
 *                         SMB mounts: O_TMPFILE fails with EOPNOTSUPP, renameat2() with
 *                         RENAME_NOREPLACE with EINVAL, and every hard link with EPERM
 * Built by the test with the system's C compiler: cc -shared -fPIC -o shim.so no_tmpfile_shim.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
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
  if ((shimmed("tmpfile") || shimmed("noreplace")) && (flags & O_TMPFILE) == O_TMPFILE) {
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
  if (shimmed("noreplace")) {
    errno = EPERM;
    return -1;
  }
  int (*next)(int, const char *, int, const char *, int) =
      (int (*)(int, const char *, int, const char *, int))dlsym(RTLD_NEXT, "linkat");
  return next(fromDirectory, from, toDirectory, to, flags);
}

int link(const char *from, const char *to) {
  if (shimmed("noreplace")) {
    errno = EPERM;
    return -1;
  }
  int (*next)(const char *, const char *) = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "link");
  return next(from, to);
}

int renameat2(int fromDirectory, const char *from, int toDirectory, const char *to, unsigned int flags) {
  if (shimmed("noreplace") && (flags & RENAME_NOREPLACE) != 0) {
    errno = EINVAL;
    return -1;
  }
  int (*next)(int, const char *, int, const char *, unsigned int) =
      (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  return next(fromDirectory, from, toDirectory, to, flags);
}
