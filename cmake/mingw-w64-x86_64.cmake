# Cross-compiles menusql.exe for 64-bit Windows with Debian's mingw-w64. The posix thread model,
# because GoogleTest needs std::mutex, which the win32 model of GCC 12 lacks; the tool has no
# threads, and what it links is linked statically. Programs built here run under Wine through
# wine-run.sh, both when GoogleTest lists the tests at build time and when CTest runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MENUSQL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MENUSQL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MENUSQL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MENUSQL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MENUSQL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
