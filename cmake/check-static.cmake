cmake_minimum_required(VERSION 3.25)
# cmake -DREADELF=... -DPROGRAM=menusql -P check-static.cmake
# Fails unless the program needs nothing from the machine it runs on: no dynamic loader (an INTERP
# header) and no shared library (a NEEDED entry), each of which would tie it to the build
# machine's C library.
execute_process(COMMAND ${READELF} --wide --program-headers --dynamic ${PROGRAM} OUTPUT_VARIABLE headers
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} cannot read ${PROGRAM}")
endif()
if(NOT headers MATCHES "LOAD")
  message(FATAL_ERROR "no program headers found in ${PROGRAM}")
endif()
if(headers MATCHES "INTERP")
  string(REGEX MATCH "Requesting program interpreter: [^]\n]+" interpreter "${headers}")
  message(SEND_ERROR "${PROGRAM} is not static: it needs the dynamic loader (${interpreter})")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]+" needed "${headers}")
foreach(library IN LISTS needed)
  message(SEND_ERROR "${PROGRAM} is not static: ${library}")
endforeach()
