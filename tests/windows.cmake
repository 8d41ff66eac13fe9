# The Windows build's own tests; cross-compiled, every program here runs under Wine (see
# cmake/wine-run.sh).

# The typed half of the console tests needs a console for standard input. Under Wine, `script`
# gives the program a pseudo-terminal, which Wine presents to it as one; its own output goes to a
# file, as painting it on Wine's console is slow, and is shown afterwards. On Windows itself, run
# CTest from a console.
add_executable(console_windows_tests unit/system/console_windows_test.cpp)
target_link_libraries(console_windows_tests PRIVATE menusql_core menusql_warnings GTest::gtest GTest::gtest_main)
if(CMAKE_CROSSCOMPILING)
  find_program(MENUSQL_SCRIPT script REQUIRED)
  set(console_log ${CMAKE_CURRENT_BINARY_DIR}/console_windows_tests.log)
  add_test(NAME console_windows
           COMMAND ${MENUSQL_SCRIPT} --quiet --return --command
                   "'${CMAKE_CROSSCOMPILING_EMULATOR}' '$<TARGET_FILE:console_windows_tests>' >'${console_log}' 2>&1; \
status=$?; cat '${console_log}'; exit $status" /dev/null)
else()
  add_test(NAME console_windows COMMAND console_windows_tests)
endif()

# menusql.exe must run on a bare Windows 7 SP1 or later: it may import only what the table allows
# (the build checks it too). A program that imports a function of Windows 8 must fail the check.
add_test(NAME menusql_imports_load_on_windows_7
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:menusql>
                 -DTABLE=${MENUSQL_IMPORT_TABLE} -P ${PROJECT_SOURCE_DIR}/cmake/check-imports.cmake)
add_executable(imports_windows_8_probe support/imports_windows_8_probe.cpp)
add_test(NAME menusql_imports_refuse_windows_8
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:imports_windows_8_probe>
                 -DTABLE=${MENUSQL_IMPORT_TABLE} -P ${PROJECT_SOURCE_DIR}/cmake/check-imports.cmake)
set_tests_properties(menusql_imports_refuse_windows_8 PROPERTIES
                     PASS_REGULAR_EXPRESSION "GetSystemTimePreciseAsFileTime[^6]*Windows[ \n]+6\\.2")

# The manifest and the version information, read back from the program as built.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME menusql_resources
         COMMAND "${Python3_EXECUTABLE}" ${CMAKE_CURRENT_SOURCE_DIR}/windows/check-resources.py $<TARGET_FILE:menusql>
                 ${PROJECT_VERSION} menusql "${MENUSQL_FILE_DESCRIPTION}")
