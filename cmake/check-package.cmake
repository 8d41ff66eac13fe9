# Run by CPack after it has made the Windows zip or the Linux archive (CPACK_POST_BUILD_SCRIPTS):
# fails the package step unless the package holds every entry that its build names
# (CPACK_MENUSQL_ENTRIES: the program, the README, the sample menus, the notices of the libraries
# linked into the program), every Markdown document that a Markdown document in it links to; the
# guide, where there is one, must be UTF-8 with a byte-order mark and CR LF line ends throughout,
# and the Linux program must need no shared library (CPACK_MENUSQL_READELF).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(unpacked ${CPACK_TOPLEVEL_DIRECTORY}/check-package)
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${unpacked})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${unpacked}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${package}")
  endif()
  set(top ${unpacked}/${CPACK_PACKAGE_FILE_NAME})
  foreach(entry IN LISTS CPACK_MENUSQL_ENTRIES)
    if(NOT EXISTS ${top}/${entry})
      message(FATAL_ERROR "${package} lacks ${entry}")
    endif()
  endforeach()

  # A link that the README or a document of docs/ gives to another document must lead to it in
  # the zip too, or a reader of the unpacked folder meets a missing page.
  file(GLOB_RECURSE documents RELATIVE ${top} ${top}/*.md)
  foreach(document IN LISTS documents)
    file(READ ${top}/${document} text)
    get_filename_component(folder ${top}/${document} DIRECTORY)
    # "](" marked without brackets first: a bracket in a list element keeps CMake from splitting it.
    string(REPLACE "](" "<link>" text "${text}")
    string(REGEX MATCHALL "<link>[^]()#;<>[ ]+\\.md" links "${text}")
    foreach(link IN LISTS links)
      string(REPLACE "<link>" "" target "${link}")
      if(NOT EXISTS ${folder}/${target})
        message(FATAL_ERROR "${package}: ${document} links to ${target}, which the zip lacks")
      endif()
    endforeach()
  endforeach()

  if(CPACK_MENUSQL_READELF)
    execute_process(COMMAND ${CMAKE_COMMAND} -DREADELF=${CPACK_MENUSQL_READELF} -DPROGRAM=${top}/menusql
                            -P ${CMAKE_CURRENT_LIST_DIR}/check-static.cmake RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${package}: the program is not static")
    endif()
    # Proof that it needs nothing else: a run in a root that holds only the program and a menu,
    # which writes the same script as a run outside. Only root may chroot; others skip it.
    execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(user STREQUAL "0")
      set(answers ${unpacked}/answers)
      file(WRITE ${answers} "3\nmenu-mobile.json\n")
      foreach(root IN ITEMS ${unpacked}/root ${unpacked}/outside)
        file(MAKE_DIRECTORY ${root})
        file(COPY ${top}/menusql ${top}/examples/menu-mobile.json DESTINATION ${root})
      endforeach()
      execute_process(COMMAND chroot ${unpacked}/root /menusql INPUT_FILE ${answers} OUTPUT_QUIET
                      RESULT_VARIABLE failed)
      execute_process(COMMAND ${unpacked}/outside/menusql INPUT_FILE ${answers} OUTPUT_QUIET
                      WORKING_DIRECTORY ${unpacked}/outside)
      file(GLOB inside ${unpacked}/root/out/*.sql)
      file(GLOB outside ${unpacked}/outside/out/*.sql)
      if(failed OR NOT inside OR NOT outside)
        message(FATAL_ERROR "${package}: the program fails in a root that holds only it and a menu")
      endif()
      file(READ ${inside} inside_script)
      file(READ ${outside} outside_script)
      if(NOT inside_script STREQUAL outside_script)
        message(FATAL_ERROR "${package}: the program writes another script in a root of its own")
      endif()
      message(STATUS "${package}: the program runs alone in a root of its own")
    endif()
  endif()

  if(NOT "使用说明.txt" IN_LIST CPACK_MENUSQL_ENTRIES)
    message(STATUS "${package}: contents checked")
    continue()
  endif()
  file(READ ${top}/使用说明.txt hex HEX)
  if(NOT hex MATCHES "^efbbbf")
    message(FATAL_ERROR "使用说明.txt in ${package} does not begin with a byte-order mark")
  endif()
  # As a list of bytes, so that a match can only fall on whole bytes.
  string(REGEX REPLACE "(..)" "\\1;" bytes "${hex}")
  string(REPLACE "0d;0a;" "crlf;" rest ";${bytes}")
  if(rest MATCHES ";0a;" OR rest MATCHES ";0d;")
    message(FATAL_ERROR "使用说明.txt in ${package} has a line end other than CR LF")
  endif()
  if(NOT bytes MATCHES "0d;0a;$")
    message(FATAL_ERROR "使用说明.txt in ${package} does not end with CR LF")
  endif()
  message(STATUS "${package}: contents checked")
endforeach()
