# The packages, made by CPack from the install (cmake/install.cmake): on
# Linux zelstrip_VERSION_ARCH.deb (with component Debian) and
# zelstrip-VERSION-1.ARCH.rpm (with component ZshSiteFunctions), on Windows
# zelstrip-VERSION-win64.zip, one folder of that name. The package presets
# of CMakePresets.json make them with the browser page.
set(ZELSTRIP_MAINTAINER "The zelstrip authors <zelstrip@example.org>"
    CACHE STRING "The maintainer named in the Debian package")

set(CPACK_PACKAGE_VENDOR "the zelstrip authors")
set(CPACK_PACKAGE_CONTACT "${ZELSTRIP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "strip a ZEL battery-test results file to its raw data")
set(CPACK_PACKAGE_DESCRIPTION
    "A ZEL results file is the text file a battery tester writes: header lines,
then the battery-test section between two lines that begin *battery_test,
then a trailer. zelstrip copies the data lines of that section, unchanged,
into a raw-data file of the same name with the extension .PRN, optionally
keeping only every n-th line, and reports how many lines it read and wrote.

It rebuilds a DOS program with the same prompts, file names and output, and
mends that program's faults: read and write failures are reported with an
exit status, lines of any length are whole, and the counters never wrap.")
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
  # Each package one of all the components it takes: the Debian package
  # those named here, the RPM those that the file cpack reads names.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified Debian)
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/cpack-components.cmake")
  file(WRITE "${CPACK_PROJECT_CONFIG_FILE}"
       "if(CPACK_GENERATOR STREQUAL \"RPM\")\n  set(CPACK_COMPONENTS_ALL Unspecified ZshSiteFunctions)\nendif()\n")

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELSTRIP_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Our own program, packaged by us: a native package, version as project().
  set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")

  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
  set(CPACK_RPM_PACKAGE_URL "https://example.org/zelstrip")
  set(CPACK_RPM_PACKAGE_SUMMARY "Strip a ZEL battery-test results file to its raw data")
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${ZELSTRIP_MAINTAINER}")
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_RPM_PACKAGE_AUTOREQ ON)
  set(CPACK_RPM_USER_FILELIST "%license /usr/share/doc/zelstrip/LICENSE")
  # The folders other packages own (the shells', the manual's) are not this one's.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
      /usr/share/man /usr/share/man/man1 /usr/share/doc /usr/share/bash-completion
      /usr/share/bash-completion/completions /usr/share/zsh /usr/share/zsh/site-functions
      /usr/share/fish /usr/share/fish/vendor_completions.d)
  # The first entry of packaging/changelog, in RPM's words.
  file(STRINGS packaging/changelog debian_changelog)
  set(rpm_changes "")
  foreach(line IN LISTS debian_changelog)
    if(line MATCHES "^  \\* (.*)$")
      string(APPEND rpm_changes "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$")
      string(APPEND rpm_changes "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.*)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
      file(WRITE "${PROJECT_BINARY_DIR}/rpm-changelog" "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} "
                 "${CMAKE_MATCH_5} ${CMAKE_MATCH_1} - ${PROJECT_VERSION}-1\n${rpm_changes}")
      break()
    endif()
  endforeach()
  set(CPACK_RPM_CHANGELOG_FILE "${PROJECT_BINARY_DIR}/rpm-changelog")
else()
  set(CPACK_GENERATOR TGZ)
endif()

include(CPack)
