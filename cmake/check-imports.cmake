cmake_minimum_required(VERSION 3.25)
# cmake -DOBJDUMP=... -DPROGRAM=menusql.exe -DTABLE=windows/imports.txt -P check-imports.cmake
# Fails unless the program would load on a bare Windows 7 SP1: every function that it imports must
# stand in TABLE with its DLL and the Windows version that introduced it, that version no newer than
# Windows 7's (6.1), and every DLL must be one that Windows 7 has (a row of its own in TABLE). A
# compiler runtime (libstdc++, libgcc, libwinpthread) would be missing on a clean machine, the
# universal C runtime (ucrtbase, api-ms-win-crt-*) on a Windows 7 without its update, and a function
# of Windows 8 (GetSystemTimePreciseAsFileTime) makes Windows 7's loader refuse the whole program.
# Wine cannot show the last: it exports such functions while reporting Windows 7.
set(newest_allowed 6.1)

file(STRINGS "${TABLE}" rows REGEX "^[^#]")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+([0-9]+\\.[0-9]+)[ \t]*$" matched "${row}")
  if(NOT matched)
    message(FATAL_ERROR "${TABLE}: a row that is not DLL, function and version: ${row}")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" dll)
  set("version_of_${dll}:${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}")
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
# The import tables run from their heading to the heading of the next part of the dump.
string(FIND "${headers}" "The Import Tables" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
string(SUBSTRING "${headers}" ${begin} -1 imports)
string(REGEX REPLACE "\n(The |PE File ).*" "" imports "${imports}")
string(REPLACE ";" "\\;" imports "${imports}")
string(REPLACE "\n" ";" lines "${imports}")

set(dll "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: (.+)$")
    set(dll "${CMAKE_MATCH_1}")
    string(TOLOWER "${dll}" name)
    message(STATUS "imports ${dll}")
    if(NOT DEFINED "version_of_${name}:*")
      message(SEND_ERROR "${PROGRAM} imports ${dll}, which Windows 7 does not have")
    endif()
  elseif(dll AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+  (.+)$")
    set(function "${CMAKE_MATCH_1}")
    math(EXPR count "${count} + 1")
    set(key "version_of_${name}:${function}")
    if(NOT DEFINED "${key}")
      message(SEND_ERROR "${PROGRAM} imports ${function} from ${dll}, which ${TABLE} does not list")
    elseif("${${key}}" VERSION_GREATER "${newest_allowed}")
      message(SEND_ERROR "${PROGRAM} imports ${function} from ${dll}, which came with Windows ${${key}}, "
                         "after Windows 7 (${newest_allowed})")
    endif()
  elseif(dll AND line MATCHES "^\t[0-9a-f]+\t")
    message(SEND_ERROR "${PROGRAM}: an import from ${dll} that the check cannot read: ${line}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no imported functions found in ${PROGRAM}")
endif()
message(STATUS "${count} imported functions, none newer than Windows 7 SP1")
