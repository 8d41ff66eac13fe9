# A cross build cannot link the host's GoogleTest: build it from Debian's sources (the googletest
# package) with the same compiler. It defines GTest::gtest and GTest::gtest_main itself.
set(MENUSQL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${MENUSQL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
