// The GNU C library's start-up, linked statically (the release build on Linux): at every start the
// static library asks the kernel for the executable's own path (readlink of /proc/self/exe), so
// that dlopen could expand $ORIGIN in the paths of the libraries it loads. menusql loads none: the
// static link fails on anything that would (see cmake/static-linux.cmake). On a virtual machine
// the call was a fortieth of a small run, which the same program linked dynamically never pays.
// The library's function for it is replaced by one that finds the path unknown, as the library's
// own does where /proc is missing.

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the library's own name
extern "C" const char* _dl_get_origin() {
  return reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr): the library's "unknown"
}
