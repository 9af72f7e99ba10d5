# Read by cpack for each package it makes: the RPM takes the program, the
# completions (zsh's in its site-functions), the page and what only it holds (see
# cmake/install.cmake); the Debian package keeps the components that
# packaging.cmake names.
if(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_COMPONENTS_ALL Runtime Completions ZshSiteFunctions Rpm ${CPACK_ZELSTRIP_PAGE_COMPONENT})
endif()
