# Builds the browser page for the install component Page (see
# cmake/page-install.cmake): a WebAssembly build of these sources in a tree
# of its own, which makes zelstrip.html and nothing else. Run by the install
# with zelstrip_source, zelstrip_page_tree, zelstrip_page_generator and
# zelstrip_page_missing set. Any failure stops the install, and with it the
# package: a package never lacks the page.
set(fix "install the WebAssembly toolchain, or configure with -DZELSTRIP_PAGE=OFF to make packages without the page")
if(zelstrip_page_missing)
  string(REPLACE ";" " " missing "${zelstrip_page_missing}")
  message(FATAL_ERROR "The browser page cannot be built here: it needs (Debian) ${missing}; ${fix}.")
endif()

if(NOT EXISTS "${zelstrip_page_tree}/CMakeCache.txt")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${zelstrip_source}" -B "${zelstrip_page_tree}" -G "${zelstrip_page_generator}"
            "--toolchain" "${zelstrip_source}/cmake/wasm32-wasi.cmake" -DCMAKE_BUILD_TYPE=Release
            -DZELSTRIP_TESTS=OFF
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${zelstrip_page_tree}/CMakeCache.txt")
    message(FATAL_ERROR "Configuring the browser page's WebAssembly build failed:\n${output}\n${fix}.")
  endif()
endif()
message(STATUS "Building the browser page in ${zelstrip_page_tree}")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${zelstrip_page_tree}" --target page
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Building the browser page failed:\n${output}")
endif()
if(NOT EXISTS "${zelstrip_page_tree}/zelstrip.html")
  # Left out where its libraries could not be had; the reason is kept.
  file(READ "${zelstrip_page_tree}/page-skipped.txt" why)
  string(STRIP "${why}" why)
  message(FATAL_ERROR "No package without the browser page: ${why}")
endif()
