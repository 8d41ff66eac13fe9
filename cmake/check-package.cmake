# Run by CPack after it has made the Windows zip (CPACK_POST_BUILD_SCRIPTS): fails the package step
# unless the zip holds the program, the guide, the README and the sample menus, every Markdown
# document that a Markdown document in it links to, and the guide is UTF-8 with a byte-order mark
# and CR LF line ends throughout.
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
  foreach(entry menusql.exe 使用说明.txt README.md examples/menu-mobile.json examples/menu-pc-bulk.json
                examples/menu-pc-duct.json)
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
