# What `cmake --install` puts in place, as tests/packaging/check-install.sh
# lists it: on Windows one folder, its texts with CR LF line ends for
# Notepad; elsewhere the GNU directories, the documents at their paths in the
# sources so that their links resolve as written, and component Debian for
# the .deb alone. Both add the browser page where ZELSTRIP_PAGE_HTML names it.
include(GNUInstallDirs)

# The manual page and the package changelog name the version themselves, so
# that each reads well as it stands: each line that names one names project()'s.
function(zelstrip_expect_version file before after)
  string(REPLACE "." "\\." version "${PROJECT_VERSION}")
  file(STRINGS "${PROJECT_SOURCE_DIR}/${file}" named REGEX "${before}[0-9.]+${after}" ${ARGN})
  file(STRINGS "${PROJECT_SOURCE_DIR}/${file}" right REGEX "${before}${version}${after}" ${ARGN})
  if(NOT named OR NOT named STREQUAL right)
    message(FATAL_ERROR "${file} names no version, or not project()'s ${PROJECT_VERSION}: ${named}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${file}")
endfunction()
zelstrip_expect_version(doc/zelstrip.1 "^\\.Os zelstrip " "$")
zelstrip_expect_version(doc/zelstrip.1 "Version " " -- file output")
zelstrip_expect_version(packaging/changelog "^zelstrip \\(" "\\)" LIMIT_COUNT 1)

if(WIN32)
  install(TARGETS zelstrip RUNTIME DESTINATION .)
  configure_file(packaging/windows/README.txt windows/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE windows/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${PROJECT_BINARY_DIR}/windows/README.txt" "${PROJECT_BINARY_DIR}/windows/LICENSE.txt" DESTINATION .)
  set(zelstrip_page_dir .)
else()
  install(TARGETS zelstrip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md NEWS.md LICENSE CONTRIBUTING.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY doc DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES web/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/web)
  install(FILES completions/zelstrip.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME zelstrip)
  install(FILES completions/zelstrip.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  # zsh's where the prefix's zsh looks, but where Debian's looks in the .deb.
  install(FILES completions/_zelstrip DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
          COMPONENT ZshSiteFunctions)
  install(FILES completions/_zelstrip DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
          COMPONENT Debian EXCLUDE_FROM_ALL)

  # gzip -9n: the best compression, and no name or time stamp in the header,
  # so that the same sources give the same bytes.
  find_program(ZELSTRIP_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT zelstrip.1.gz changelog.gz
                     COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/doc/zelstrip.1"
                             "${PROJECT_SOURCE_DIR}/packaging/changelog" .
                     COMMAND "${ZELSTRIP_GZIP}" -9nf zelstrip.1 changelog
                     DEPENDS doc/zelstrip.1 packaging/changelog VERBATIM)
  add_custom_target(zelstrip_gzipped ALL DEPENDS zelstrip.1.gz changelog.gz)
  install(FILES "${PROJECT_BINARY_DIR}/zelstrip.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES "${PROJECT_BINARY_DIR}/changelog.gz" packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT Debian EXCLUDE_FROM_ALL)
  set(zelstrip_page_dir ${CMAKE_INSTALL_DATADIR}/zelstrip)
endif()

# The browser page, as the wasm preset builds it.
set(ZELSTRIP_PAGE_HTML "" CACHE FILEPATH "The browser page the install puts in place (build-wasm/zelstrip.html)")
if(ZELSTRIP_PAGE_HTML)
  set(missing "The browser page ${ZELSTRIP_PAGE_HTML} is missing, which the install puts in place; \
it is made by: cmake --preset wasm && cmake --build --preset wasm")
  if(NOT EXISTS "${ZELSTRIP_PAGE_HTML}")
    message(FATAL_ERROR "${missing}")
  endif()
  install(CODE "if(NOT EXISTS \"${ZELSTRIP_PAGE_HTML}\")\n  message(FATAL_ERROR \"${missing}\")\nendif()")
  install(FILES "${ZELSTRIP_PAGE_HTML}" DESTINATION ${zelstrip_page_dir})
endif()
