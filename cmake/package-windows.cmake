# `cpack` (or the package step of the windows preset) makes menusql-<version>-win64.zip: the one
# self-contained program, the Chinese guide for the people who run it, the README with the
# documents of docs/ that it links to, the sample menu files, and the notices of the libraries linked
# into the program, in a folder of the same name.

# The guide is kept with plain line feeds; Notepad shows it right with a byte-order mark and CR LF.
set(guide_source ${PROJECT_SOURCE_DIR}/docs/使用说明.txt)
set(guide ${PROJECT_BINARY_DIR}/使用说明.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${guide_source})
file(READ ${guide_source} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${guide} "${byte_order_mark}${text}")

install(TARGETS menusql RUNTIME DESTINATION .)
install(FILES ${guide} README.md DESTINATION .)
install(DIRECTORY docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md")
install(DIRECTORY examples/ DESTINATION examples FILES_MATCHING PATTERN "*.json")

# The libraries linked into menusql.exe ask for their notices to travel with it: the C++ runtime
# (libstdc++, libgcc, with the GCC runtime library exception) and mingw-w64's start-up code and
# winpthreads. They are copied from the cross toolchain's own packages, so that they are the texts
# of the very versions linked; a machine that keeps them elsewhere names them here.
set(MENUSQL_NOTICE_CXX_RUNTIME /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
    CACHE FILEPATH "The C++ runtime's (libstdc++, libgcc) copyright and licence")
set(MENUSQL_NOTICE_MINGW /usr/share/doc/mingw-w64-x86-64-dev/copyright
    CACHE FILEPATH "mingw-w64's (its C runtime start-up, winpthreads) copyright and licence")
install(FILES ${MENUSQL_NOTICE_CXX_RUNTIME} DESTINATION notices RENAME libstdc++.txt)
install(FILES ${MENUSQL_NOTICE_MINGW} DESTINATION notices RENAME mingw-w64.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
# The zip is checked once made: every file present, every document that a document links to, the
# guide as Notepad needs it.
set(CPACK_MENUSQL_ENTRIES menusql.exe 使用说明.txt README.md examples/menu-mobile.json examples/menu-pc-bulk.json
                          examples/menu-pc-duct.json notices/libstdc++.txt notices/mingw-w64.txt)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/check-package.cmake)
include(CPack)
