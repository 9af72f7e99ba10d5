# The packages, made by CPack from the install (cmake/install.cmake):
#
#   Linux    zelstrip_VERSION_ARCH.deb: the program, and the Debian layout of
#            the documents (component Debian).
#   Windows  zelstrip-VERSION-win64.zip: one folder, zelstrip-VERSION-win64,
#            with zelstrip.exe, README.txt and LICENSE.txt.
#
# `cmake --build BUILD --target package`, or cpack in BUILD, makes it there.
set(ZELSTRIP_MAINTAINER "The zelstrip authors <zelstrip@example.org>"
    CACHE STRING "The maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME zelstrip)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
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
elseif(ZELSTRIP_DEBIAN_LAYOUT)
  set(CPACK_GENERATOR DEB)
  # One package of the program and the Debian layout; the plain manual page
  # and documents (component Documentation) are for `cmake --install` only.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Runtime Completions Debian)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELSTRIP_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Our own program, packaged by us: a native package, version as project().
  set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
else()
  set(CPACK_GENERATOR TGZ)
endif()

include(CPack)
