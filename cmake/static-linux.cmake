# Linux: the tool as one executable that needs no shared library, so that it runs on a server with
# another distribution or an older C library than the build machine's, and starts without the
# dynamic loader (most of a small run's time beyond reading and writing). The release build asks
# for it (MENUSQL_STATIC); the tests' builds stay dynamic, as the sanitizers need.
#
# Otherwise, with GCC, the C++ runtime alone is linked in: a run on a typical menu file takes a few
# milliseconds, of which loading and relocating the shared C++ runtime would be the largest part.
if(NOT MENUSQL_STATIC)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(menusql PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  return()
endif()

if(MENUSQL_SANITIZERS)
  message(FATAL_ERROR "MENUSQL_STATIC cannot be combined with the sanitizers, whose runtimes are shared")
endif()

# -static-pie keeps the executable's own address random from run to run; a toolchain without it
# (no rcrt1.o, or libraries built without PIC) falls back to a plain static link at fixed addresses.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fPIE)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
check_cxx_source_compiles("#include <string>\nint main(int argc, char**) { return static_cast<int>(std::to_string(argc).size()); }"
                          MENUSQL_HAVE_STATIC_PIE)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(MENUSQL_HAVE_STATIC_PIE)
  target_compile_options(menusql PRIVATE -fPIE)
  target_compile_options(menusql_core PRIVATE -fPIE)
  set(static_link -static-pie)
else()
  message(STATUS "The toolchain cannot link -static-pie: menusql is linked -static, at fixed addresses")
  set(static_link -static)
endif()
# Warnings fatal: a static glibc warns when the program calls what loads shared libraries at run
# time (getpwnam and the other name services, iconv, dlopen), which would then need the build
# machine's glibc after all.
target_link_options(menusql PRIVATE ${static_link} -Wl,--fatal-warnings)

# The GNU C library's static start-up without the one call that only dlopen needs (see the
# source). Only where the replacement links: the library is GNU's, and it keeps that function
# apart from everything else a start needs, so that only one definition of it reaches the program.
set(CMAKE_REQUIRED_FLAGS -fPIE)
set(CMAKE_REQUIRED_LINK_OPTIONS ${static_link})
check_cxx_source_compiles([[
#include <features.h>
#ifndef __GLIBC__
#error not the GNU C library
#endif
extern "C" const char* _dl_get_origin() { return reinterpret_cast<const char*>(-1); }
int main() { return 0; }
]] MENUSQL_REPLACES_GLIBC_ORIGIN)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(MENUSQL_REPLACES_GLIBC_ORIGIN)
  target_sources(menusql PRIVATE src/system/static_start_glibc.cpp)
endif()

# The build fails if the executable still asks for an interpreter or a shared library.
find_program(MENUSQL_READELF NAMES ${CMAKE_READELF} readelf REQUIRED)
add_custom_command(TARGET menusql POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -DREADELF=${MENUSQL_READELF} -DPROGRAM=$<TARGET_FILE:menusql>
                           -P ${CMAKE_CURRENT_LIST_DIR}/check-static.cmake
                   VERBATIM)
