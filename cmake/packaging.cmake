# The packages CPack makes from the install: on Linux the .deb (with
# component Debian) and the .rpm (with ZshSiteFunctions), on Windows the
# zip, one folder zelstrip-VERSION-win64. The package presets make them.
set(ZELSTRIP_MAINTAINER "The zelstrip authors <zelstrip@example.org>"
    CACHE STRING "The maintainer named in the Debian package")
set(CPACK_PACKAGE_VENDOR "the zelstrip authors")
set(CPACK_PACKAGE_CONTACT "${ZELSTRIP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "strip a ZEL battery-test results file to its raw data")
# The .deb takes CPACK_PACKAGE_DESCRIPTION as it stands, the .rpm the file.
set(CPACK_PACKAGE_DESCRIPTION_FILE "${PROJECT_SOURCE_DIR}/packaging/description")
file(READ "${CPACK_PACKAGE_DESCRIPTION_FILE}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_STRIP_FILES ON)
# Directories as 0755 whatever the umask of the one who packs.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# package_source packs the sources, without builds and version control.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git$" "/build[^/]*/" "[.]PRN$")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "zelstrip-${PROJECT_VERSION}-win64")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
  # Each package one of the components it takes: the .deb those named here,
  # the .rpm those the file that cpack reads for each package names.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified Debian)
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/cpack-components.cmake")
  file(WRITE "${CPACK_PROJECT_CONFIG_FILE}"
       "if(CPACK_GENERATOR STREQUAL \"RPM\")\n  set(CPACK_COMPONENTS_ALL Unspecified ZshSiteFunctions)\nendif()\n")

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
  set(CPACK_RPM_PACKAGE_URL "https://example.org/zelstrip")
  set(CPACK_RPM_PACKAGE_SUMMARY "Strip a ZEL battery-test results file to its raw data")
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${ZELSTRIP_MAINTAINER}")
  set(CPACK_RPM_USER_FILELIST "%license /usr/share/doc/zelstrip/LICENSE")
  # The folders other packages own (the shells', the manual's) are not this one's.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
      /usr/share/man /usr/share/man/man1 /usr/share/bash-completion /usr/share/bash-completion/completions
      /usr/share/zsh /usr/share/zsh/site-functions /usr/share/fish /usr/share/fish/vendor_completions.d)
  # The first entry of packaging/changelog (its lines of changes without a
  # blank one between them), in RPM's words.
  file(READ packaging/changelog changes)
  string(REGEX MATCH "\n\n(([^\n]|\n[^\n])*)\n\n -- ([^\n]*)  (...), ([0-9]+) (...) ([0-9]+) " entry "${changes}")
  if(NOT entry)
    message(FATAL_ERROR "packaging/changelog: no first entry as RPM's changelog takes it")
  endif()
  set(heading "* ${CMAKE_MATCH_4} ${CMAKE_MATCH_6} ${CMAKE_MATCH_5} ${CMAKE_MATCH_7} ${CMAKE_MATCH_3} - ${PROJECT_VERSION}-1")
  string(REGEX REPLACE "(^|\n)  \\* " "\\1- " changes "${CMAKE_MATCH_1}")
  string(REPLACE "\n    " "\n  " changes "${changes}")
  file(WRITE "${PROJECT_BINARY_DIR}/rpm-changelog" "${heading}\n${changes}\n")
  set(CPACK_RPM_CHANGELOG_FILE "${PROJECT_BINARY_DIR}/rpm-changelog")
endif()

include(CPack)
