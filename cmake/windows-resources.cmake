# menusql.exe's resources, compiled by the toolchain's resource compiler (mingw's windres): an
# application manifest (asInvoker, Windows 7, 8, 8.1, 10 and 11, long paths) and the version information,
# whose version is the project's.
enable_language(RC)
set(MENUSQL_FILE_DESCRIPTION "菜单权限SQL脚本生成工具")
set(MENUSQL_VERSION_4 "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(MENUSQL_MANIFEST "${PROJECT_BINARY_DIR}/menusql.manifest")
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/menusql.manifest.in ${MENUSQL_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/menusql.rc.in ${PROJECT_BINARY_DIR}/menusql.rc @ONLY)
target_sources(menusql PRIVATE ${PROJECT_BINARY_DIR}/menusql.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/menusql.rc PROPERTIES OBJECT_DEPENDS ${MENUSQL_MANIFEST})
