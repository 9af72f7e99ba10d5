# What `cmake --install` puts in place, laid out the way command-line tools
# are on each host:
#
#   POSIX    bin/zelstrip, share/man/man1/zelstrip.1, the user documents
#            (README.md, NEWS.md, doc/*.md) and LICENSE in share/doc/zelstrip,
#            and the completions of bash, zsh and fish, the GNU directories
#            below the prefix; the browser page share/zelstrip/zelstrip.html
#            with --component Page.
#   Windows  zelstrip.exe, README.txt and LICENSE.txt side by side, one folder
#            to unpack and put on PATH; the two texts have CR LF line ends,
#            which Notepad shows; zelstrip.html beside them with --component
#            Page.
#
# The user documents are installed as cmake/render-docs.cmake writes them for
# each install, so that each of their links leads to a file installed there.
#
# On Linux the build also makes the files only the Debian package holds
# (component Debian, left out of a plain install): the manual page, the
# changelog and the user documents compressed with gzip -9n, and the
# copyright file. The tests install_layout and manual_page check a plain
# install and the page.
include(GNUInstallDirs)

# The browser page: built by the packages themselves (component Page).
include(cmake/page-install.cmake)

# The manual page and the package changelog name the version themselves, so
# that each reads well as it stands; they must name the version of project().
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
zelstrip_expect_version(packaging/changelog "^zelstrip \\(([^)]*)\\)" LIMIT_COUNT 1)

# The documents for users, installed in the documents' folder at the paths
# by which README.md links them; the page's picture is left out.
set(zelstrip_user_docs README.md NEWS.md doc/many-files.md doc/page.md doc/performance.md doc/reliability.md
                       doc/windows.md)

# The user documents as FLAVOUR's install holds them, in BUILD/docs/FLAVOUR:
# each link to a user document points at it, with SUFFIX after its name
# (.gz where the install compresses them), LICENCE=PATH says where the
# licence is, relative to the documents' folder, and every other link
# becomes its text (cmake/render-docs.cmake).
function(zelstrip_render_docs flavour licence)
  set(suffix "${ARGN}")
  set(installed "${licence}")
  set(sources)
  set(outputs)
  foreach(document IN LISTS zelstrip_user_docs)
    list(APPEND installed "${document}=${document}${suffix}")
    list(APPEND sources "${PROJECT_SOURCE_DIR}/${document}")
    list(APPEND outputs "${PROJECT_BINARY_DIR}/docs/${flavour}/${document}")
  endforeach()
  string(REPLACE ";" "$<SEMICOLON>" installed "${installed}")
  string(REPLACE ";" "$<SEMICOLON>" documents "${zelstrip_user_docs}")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DOUTPUT_DIR=${PROJECT_BINARY_DIR}/docs/${flavour}"
            "-DDOCUMENTS=${documents}" "-DINSTALLED=${installed}" -P "${PROJECT_SOURCE_DIR}/cmake/render-docs.cmake"
    DEPENDS ${sources} "${PROJECT_SOURCE_DIR}/cmake/render-docs.cmake"
    COMMENT "Writing the user documents as the ${flavour} install holds them"
    VERBATIM)
  add_custom_target(zelstrip_docs_${flavour} ALL DEPENDS ${outputs})
endfunction()

# Installs the documents FLAVOUR's install holds, each with SUFFIX, in COMPONENT.
function(zelstrip_install_docs flavour suffix component)
  foreach(document IN LISTS zelstrip_user_docs)
    cmake_path(GET document PARENT_PATH folder)
    set(optional)
    if(NOT component STREQUAL "Documentation")
      set(optional EXCLUDE_FROM_ALL)
    endif()
    install(FILES "${PROJECT_BINARY_DIR}/docs/${flavour}/${document}${suffix}"
            DESTINATION ${CMAKE_INSTALL_DOCDIR}/${folder} COMPONENT ${component} ${optional})
  endforeach()
endfunction()

if(WIN32)
  foreach(text packaging/windows/README.txt:README.txt LICENSE:LICENSE.txt)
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
  zelstrip_render_docs(plain "LICENSE=LICENSE")
  zelstrip_install_docs(plain "" Documentation)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Documentation)
  set(zelstrip_installed ${CMAKE_INSTALL_BINDIR}/zelstrip${CMAKE_EXECUTABLE_SUFFIX_CXX} ${CMAKE_INSTALL_MANDIR}/man1/zelstrip.1
                         ${CMAKE_INSTALL_DOCDIR}/LICENSE)
  foreach(document IN LISTS zelstrip_user_docs)
    list(APPEND zelstrip_installed ${CMAKE_INSTALL_DOCDIR}/${document})
  endforeach()
  # Shell completions where each shell looks for them; zsh's in the
  # site-functions of the prefix (the Debian package puts it where Debian's
  # zsh looks, below).
  install(FILES completions/zelstrip.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME zelstrip COMPONENT Completions)
  install(FILES completions/zelstrip.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
          COMPONENT Completions)
  install(FILES completions/_zelstrip DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
          COMPONENT ZshSiteFunctions)
  list(APPEND zelstrip_installed ${CMAKE_INSTALL_DATADIR}/bash-completion/completions/zelstrip
                                 ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d/zelstrip.fish
                                 ${CMAKE_INSTALL_DATADIR}/zsh/site-functions/_zelstrip)
endif()

if(ZELSTRIP_TESTS)
  # A plain install into a DESTDIR holds these files and nothing else.
  add_test(NAME install_layout
           COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-install.sh" "${CMAKE_COMMAND}"
                   "${PROJECT_BINARY_DIR}" ${zelstrip_installed})
  if(NOT WIN32)
    if(NOT CMAKE_CROSSCOMPILING)  # the shells are the host's, whatever the build
      # The page names each prompt and error text the program shows.
      add_test(NAME manual_page
               COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-manual-page.sh"
                       "${PROJECT_SOURCE_DIR}/doc/zelstrip.1" "$<TARGET_FILE:zelstrip>"
                       "$<TARGET_FILE:zelstrip_fault_shim>")
      set_tests_properties(manual_page PROPERTIES SKIP_RETURN_CODE 77)
      add_test(NAME shell_completions
               COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-completions.sh" "${PROJECT_SOURCE_DIR}/completions")
      add_test(NAME one_synopsis
               COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-synopsis.sh" "$<TARGET_FILE:zelstrip>"
                       "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/doc/zelstrip.1")
      set_tests_properties(one_synopsis PROPERTIES SKIP_RETURN_CODE 77)
      # The documents' examples of the program's texts are what it writes.
      add_test(NAME doc_examples
               COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-examples.sh" "$<TARGET_FILE:zelstrip>"
                       "${PROJECT_SOURCE_DIR}/examples/RUN1.ZEL" "${PROJECT_SOURCE_DIR}/README.md"
                       "${PROJECT_SOURCE_DIR}/doc/zelstrip.1" "${PROJECT_SOURCE_DIR}/doc/page.md")
      # Each link of the documents leads to a file and a heading there is.
      add_test(NAME doc_links
               COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-links.sh" ${zelstrip_user_docs} CONTRIBUTING.md
                       doc/maintainers.md doc/design.md web/README.md
               WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
    endif()
  endif()
endif()

if(WIN32 OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
find_program(ZELSTRIP_GZIP gzip)
if(NOT ZELSTRIP_GZIP)
  message(STATUS "gzip not found: no Debian package layout")
  return()
endif()

# gzip -9n: the best compression, and no name or time stamp in the header, so
# that the same sources give the same bytes.
set(debian_dir "${PROJECT_BINARY_DIR}/debian")
set(debian_files)
foreach(text doc/zelstrip.1:zelstrip.1 packaging/changelog:changelog)
  string(REPLACE ":" ";" text "${text}")
  list(GET text 0 source)
  list(GET text 1 target)
  add_custom_command(
    OUTPUT "${debian_dir}/${target}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/${source}" "${debian_dir}/${target}"
    COMMAND "${ZELSTRIP_GZIP}" -9nf "${debian_dir}/${target}"
    DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
    COMMENT "Compressing ${source} for the Debian package"
    VERBATIM)
  list(APPEND debian_files "${debian_dir}/${target}.gz")
endforeach()
# The user documents, compressed, with the licence in Debian's copyright file.
zelstrip_render_docs(debian "LICENSE=copyright" .gz)
foreach(document IN LISTS zelstrip_user_docs)
  set(rendered "${PROJECT_BINARY_DIR}/docs/debian/${document}")
  add_custom_command(
    OUTPUT "${rendered}.gz"
    COMMAND "${ZELSTRIP_GZIP}" -9nkf "${rendered}"
    DEPENDS "${rendered}"
    COMMENT "Compressing ${document} for the Debian package"
    VERBATIM)
  list(APPEND debian_files "${rendered}.gz")
endforeach()
add_custom_target(zelstrip_debian_files ALL DEPENDS ${debian_files})

install(FILES "${debian_dir}/zelstrip.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT Debian EXCLUDE_FROM_ALL)
install(FILES "${debian_dir}/changelog.gz" packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Debian EXCLUDE_FROM_ALL)
zelstrip_install_docs(debian .gz Debian)
install(FILES completions/_zelstrip DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
        COMPONENT Debian EXCLUDE_FROM_ALL)
set(ZELSTRIP_DEBIAN_LAYOUT ON)

# What only the RPM holds (component Rpm): the manual page compressed as
# above, the licence where an RPM system keeps licences, and the user
# documents, whose links to the licence lead there.
set(rpm_licence "/p/${CMAKE_INSTALL_DATADIR}/licenses/zelstrip/LICENSE")
cmake_path(RELATIVE_PATH rpm_licence BASE_DIRECTORY "/p/${CMAKE_INSTALL_DOCDIR}")
zelstrip_render_docs(rpm "LICENSE=${rpm_licence}")
install(FILES "${debian_dir}/zelstrip.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Rpm EXCLUDE_FROM_ALL)
zelstrip_install_docs(rpm "" Rpm)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/zelstrip COMPONENT Rpm EXCLUDE_FROM_ALL)
