# What `cmake --install` puts in place, laid out the way command-line tools
# are on each host:
#
#   POSIX    bin/zelstrip, share/man/man1/zelstrip.1 and README.md and LICENSE
#            in share/doc/zelstrip, the GNU directories below the prefix.
#   Windows  zelstrip.exe, README.txt and LICENSE.txt side by side, one folder
#            to unpack and put on PATH; the two texts have CR LF line ends,
#            which Notepad shows.
#
# The tests install_layout and manual_page check a plain install and the page.
include(GNUInstallDirs)

# The manual page names the version itself, so that it reads well as it
# stands; it must name the version of project().
function(zelstrip_expect_version file regex)
  file(STRINGS "${PROJECT_SOURCE_DIR}/${file}" found REGEX "${regex}" ${ARGN})
  if(NOT found)
    message(FATAL_ERROR "${file} names no version (looked for: ${regex})")
  endif()
  foreach(line IN LISTS found)
    string(REGEX MATCH "${regex}" matched "${line}")
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "${file} names version ${CMAKE_MATCH_1} in \"${line}\", "
                          "but project() has ${PROJECT_VERSION}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${file}")
endfunction()

zelstrip_expect_version(doc/zelstrip.1 "^\\.Os zelstrip (.*)$")
zelstrip_expect_version(doc/zelstrip.1 "Version ([0-9.]+) -- file output")

if(WIN32)
  foreach(text README.md:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" text "${text}")
    list(GET text 0 source)
    list(GET text 1 target)
    file(READ "${PROJECT_SOURCE_DIR}/${source}" content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${PROJECT_BINARY_DIR}/windows/${target}" "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${source}")
  endforeach()
  install(TARGETS zelstrip RUNTIME DESTINATION .)
  install(FILES "${PROJECT_BINARY_DIR}/windows/README.txt" "${PROJECT_BINARY_DIR}/windows/LICENSE.txt"
          DESTINATION .)
  set(zelstrip_installed zelstrip.exe README.txt LICENSE.txt)
else()
  install(TARGETS zelstrip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  install(FILES doc/zelstrip.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Documentation)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Documentation)
  set(zelstrip_installed ${CMAKE_INSTALL_BINDIR}/zelstrip ${CMAKE_INSTALL_MANDIR}/man1/zelstrip.1
                         ${CMAKE_INSTALL_DOCDIR}/README.md ${CMAKE_INSTALL_DOCDIR}/LICENSE)
endif()

if(ZELSTRIP_TESTS)
  # A plain install into a DESTDIR holds these files and nothing else.
  add_test(NAME install_layout
           COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-install.sh" "${CMAKE_COMMAND}"
                   "${PROJECT_BINARY_DIR}" ${zelstrip_installed})
  if(NOT WIN32)
    add_test(NAME manual_page
             COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-manual-page.sh"
                     "${PROJECT_SOURCE_DIR}/doc/zelstrip.1" "${PROJECT_SOURCE_DIR}/src/run/run.cpp")
    set_tests_properties(manual_page PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()
