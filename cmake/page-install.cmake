# The browser page in the packages: the .deb, the .rpm and the Windows zip
# each build zelstrip.html themselves, from these sources, when they are
# made. The page is a WebAssembly build of its own (cmake/wasm32-wasi.cmake)
# in BUILD/page, made by cmake/build-page.cmake as the install component
# Page is installed; a plain `cmake --install` leaves that component out
# unless asked for it (--component Page).
#
# Where the WebAssembly toolchain is missing, configuring says so and names
# the packages, and making a package fails; -DZELSTRIP_PAGE=OFF makes the
# packages without the page instead. A package never lacks it silently.
option(ZELSTRIP_PAGE "Build the browser page into the packages (needs the WebAssembly toolchain)" ON)

set(zelstrip_page_component)
if(NOT ZELSTRIP_PAGE OR ZELSTRIP_HOST STREQUAL "wasi")
  return()
endif()
set(zelstrip_page_component Page)

# What the WebAssembly build takes from the host, as Debian packages it.
set(zelstrip_page_missing)
foreach(need clang++-14:clang-14 wasm-ld-14:lld-14 node:nodejs npm:npm)
  string(REPLACE ":" ";" need "${need}")
  list(GET need 0 program)
  list(GET need 1 package)
  string(MAKE_C_IDENTIFIER "ZELSTRIP_PAGE_${program}" variable)
  find_program(${variable} ${program})
  mark_as_advanced(${variable})
  if(NOT ${variable})
    list(APPEND zelstrip_page_missing ${package})
  endif()
endforeach()
foreach(need libc.a:wasi-libc libc++.a:libc++-14-dev-wasm32 libc++abi.a:libc++abi-14-dev-wasm32)
  string(REPLACE ":" ";" need "${need}")
  list(GET need 0 library)
  list(GET need 1 package)
  if(NOT EXISTS "/usr/lib/wasm32-wasi/${library}")
    list(APPEND zelstrip_page_missing ${package})
  endif()
endforeach()
file(GLOB zelstrip_wasm_builtins /usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a)
if(NOT zelstrip_wasm_builtins)
  list(APPEND zelstrip_page_missing libclang-rt-14-dev-wasm32)
endif()

if(zelstrip_page_missing)
  list(JOIN zelstrip_page_missing " " missing_words)
  message(STATUS "The browser page cannot be built here, so no package can be made: it needs the WebAssembly "
                 "toolchain (Debian: apt-get install ${missing_words}). Configure with -DZELSTRIP_PAGE=OFF to make "
                 "packages without the page.")
endif()

if(WIN32)
  set(zelstrip_page_destination .)
else()
  set(zelstrip_page_destination ${CMAKE_INSTALL_DATADIR}/zelstrip)
endif()
set(zelstrip_page_tree "${PROJECT_BINARY_DIR}/page")
install(CODE "set(zelstrip_source \"${PROJECT_SOURCE_DIR}\")
set(zelstrip_page_tree \"${zelstrip_page_tree}\")
set(zelstrip_page_generator \"${CMAKE_GENERATOR}\")
set(zelstrip_page_missing \"${zelstrip_page_missing}\")"
        COMPONENT Page EXCLUDE_FROM_ALL)
install(SCRIPT cmake/build-page.cmake COMPONENT Page EXCLUDE_FROM_ALL)
install(FILES "${zelstrip_page_tree}/zelstrip.html" DESTINATION ${zelstrip_page_destination}
        COMPONENT Page EXCLUDE_FROM_ALL)
