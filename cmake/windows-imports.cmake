# menusql.exe must load on a bare Windows 7 SP1 and later: the build fails on any import that
# cmake/windows/imports.txt does not allow (see check-imports.cmake), every time it is built until
# it passes.
set(MENUSQL_IMPORT_TABLE ${CMAKE_CURRENT_LIST_DIR}/windows/imports.txt)
set(checked ${PROJECT_BINARY_DIR}/menusql-imports.checked)
add_custom_command(OUTPUT ${checked}
                   COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:menusql>
                           -DTABLE=${MENUSQL_IMPORT_TABLE} -P ${CMAKE_CURRENT_LIST_DIR}/check-imports.cmake
                   COMMAND ${CMAKE_COMMAND} -E touch ${checked}
                   DEPENDS menusql ${MENUSQL_IMPORT_TABLE} ${CMAKE_CURRENT_LIST_DIR}/check-imports.cmake
                   COMMENT "Checking that menusql.exe imports nothing newer than Windows 7 SP1"
                   VERBATIM)
add_custom_target(menusql_imports ALL DEPENDS ${checked})
