# `cpack` (or the package step of the windows preset) makes menusql-<version>-win64.zip: the one
# self-contained program, the README and the sample menu files, in a folder of the same name.
install(TARGETS menusql RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(DIRECTORY examples/ DESTINATION examples FILES_MATCHING PATTERN "*.json")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
include(CPack)
