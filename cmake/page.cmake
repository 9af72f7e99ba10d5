# The browser page, build-wasm/zelstrip.html: one file holding the markup,
# the script, zelstrip.wasm and the licences of the libraries bundled with
# it, made by web/build.mjs from the sources in web/. Its libraries come from
# npm, pinned by web/package-lock.json, into web/node_modules; npm's cache
# stays in the build tree. The test Page.InChromium opens the page from disk
# in headless Chromium and checks it against the native build.
find_program(ZELSTRIP_NODE node)
find_program(ZELSTRIP_NPM npm)
if(NOT ZELSTRIP_NODE OR NOT ZELSTRIP_NPM)
  message(STATUS "node or npm not found (Debian: nodejs, npm): no browser page")
  return()
endif()

set(web_dir "${PROJECT_SOURCE_DIR}/web")
set(npm_stamp "${web_dir}/node_modules/.package-lock.json")
add_custom_command(
  OUTPUT "${npm_stamp}"
  COMMAND "${ZELSTRIP_NPM}" ci --prefix "${web_dir}" --cache "${PROJECT_BINARY_DIR}/npm-cache"
          --no-audit --no-fund --loglevel=error
  DEPENDS "${web_dir}/package.json" "${web_dir}/package-lock.json"
  COMMENT "Installing the page's libraries (npm ci)"
  VERBATIM)

file(GLOB page_sources CONFIGURE_DEPENDS "${web_dir}/src/*")
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/zelstrip.html"
  COMMAND "${ZELSTRIP_NODE}" "${web_dir}/build.mjs" --wasm "$<TARGET_FILE:zelstrip>"
          --out "${PROJECT_BINARY_DIR}/zelstrip.html"
  DEPENDS zelstrip "${npm_stamp}" "${web_dir}/build.mjs" ${page_sources}
  COMMENT "Building the page zelstrip.html"
  VERBATIM)
add_custom_target(page ALL DEPENDS "${PROJECT_BINARY_DIR}/zelstrip.html")

if(ZELSTRIP_TESTS)
  set(ZELSTRIP_HOST_ZELSTRIP ${CMAKE_SOURCE_DIR}/build/zelstrip CACHE FILEPATH
      "The host build's zelstrip, whose bytes the page must give")
  add_test(NAME Page.InChromium
           COMMAND "${ZELSTRIP_NODE}" "${web_dir}/test/page.test.mjs" --html "${PROJECT_BINARY_DIR}/zelstrip.html"
                   --native "${ZELSTRIP_HOST_ZELSTRIP}")
  set_tests_properties(Page.InChromium PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200)
endif()
