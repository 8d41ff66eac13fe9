# Linux: `cmake --install` puts the tool in bin/ and its documents in share/doc/menusql/, as any
# program installed under a prefix; `cpack` (the package target) makes
# menusql-<version>-linux-x86_64.tar.gz, one folder of that name holding the program beside the
# README, the documents of docs/ that it links to, the sample menus and the notices of the
# libraries linked into the program, for a user who copies it to a server and runs it there.

include(GNUInstallDirs)

# The libraries linked into the program ask for their notices to travel with it: the C library
# (only when it is linked in, MENUSQL_STATIC) and the C++ runtime with the GCC runtime library
# exception. They are copied from the build machine's own packages, so that they are the texts of
# the very versions linked; a machine that keeps them elsewhere names them here.
set(MENUSQL_NOTICE_LIBC /usr/share/doc/libc6/copyright CACHE FILEPATH "The C library's copyright and licence")
set(MENUSQL_NOTICE_CXX_RUNTIME /usr/share/doc/libstdc++6/copyright
    CACHE FILEPATH "The C++ runtime's (libstdc++, libgcc) copyright and licence")
set(notices "${MENUSQL_NOTICE_CXX_RUNTIME}=libstdc++.txt")
if(MENUSQL_STATIC)
  list(APPEND notices "${MENUSQL_NOTICE_LIBC}=glibc.txt")
endif()

# Each file goes to both layouts: the installed tree (component tool) and the package's folder
# (component package, which a plain install leaves out).
function(menusql_install_both kind)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TOOL;PACKAGE;RENAME" "FILES")
  set(rename)
  if(arg_RENAME)
    set(rename RENAME ${arg_RENAME})
  endif()
  if(kind STREQUAL "DIRECTORY")
    install(DIRECTORY ${arg_FILES} DESTINATION ${arg_TOOL} COMPONENT tool ${arg_UNPARSED_ARGUMENTS})
    install(DIRECTORY ${arg_FILES} DESTINATION ${arg_PACKAGE} COMPONENT package EXCLUDE_FROM_ALL
            ${arg_UNPARSED_ARGUMENTS})
  else()
    install(${kind} ${arg_FILES} DESTINATION ${arg_TOOL} COMPONENT tool ${rename})
    install(${kind} ${arg_FILES} DESTINATION ${arg_PACKAGE} COMPONENT package EXCLUDE_FROM_ALL ${rename})
  endif()
endfunction()

set(doc_dir ${CMAKE_INSTALL_DOCDIR})
install(TARGETS menusql RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(TARGETS menusql RUNTIME DESTINATION . COMPONENT package EXCLUDE_FROM_ALL)
menusql_install_both(FILES FILES README.md TOOL ${doc_dir} PACKAGE .)
menusql_install_both(DIRECTORY FILES docs/ TOOL ${doc_dir}/docs PACKAGE docs)
menusql_install_both(DIRECTORY FILES examples/ TOOL ${doc_dir}/examples PACKAGE examples FILES_MATCHING PATTERN "*.json")
foreach(notice IN LISTS notices)
  string(REPLACE "=" ";" notice "${notice}")
  list(GET notice 0 source)
  list(GET notice 1 name)
  menusql_install_both(FILES FILES ${source} TOOL ${doc_dir}/notices PACKAGE notices RENAME ${name})
endforeach()

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL package)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
# The archive is checked once made: every file present, every document that a document links to,
# a program that needs no shared library.
set(CPACK_MENUSQL_ENTRIES menusql README.md examples/menu-mobile.json examples/menu-pc-bulk.json
                          examples/menu-pc-duct.json notices/libstdc++.txt)
if(MENUSQL_STATIC)
  list(APPEND CPACK_MENUSQL_ENTRIES notices/glibc.txt)
  set(CPACK_MENUSQL_READELF ${MENUSQL_READELF})
endif()
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/check-package.cmake)
include(CPack)
