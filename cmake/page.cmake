# The browser page, build-wasm/zelstrip.html: the markup, the script,
# zelstrip.wasm and the licences of the libraries bundled, in one file made
# by web/make-page.sh. Its libraries come from npm, pinned by
# web/package-lock.json; where they cannot be had, the page is left out
# with the reason (an error under CI).
find_program(ZELSTRIP_NODE node)
find_program(ZELSTRIP_NPM npm)
if(NOT ZELSTRIP_NODE)
  message(STATUS "node not found (Debian: nodejs): no browser page")
  return()
endif()

set(web_dir "${PROJECT_SOURCE_DIR}/web")

# The program's data begin at 64 KiB: below them the page keeps the stack of
# a run that waits for its input (web/src/asyncify.js), and reads where they
# begin from the export __global_base. The module starts with the memory a
# run needs, its buffers included, so that a browser short of memory refuses
# the module when it is made, which the page reports, not a growth midway.
target_link_options(zelstrip PRIVATE -Wl,--global-base=65536 -Wl,--export=__global_base -Wl,--initial-memory=2097152)

# The chart's reducer: a module of its own, which the page feeds each .PRN.
add_executable(zelstrip_reduce "${web_dir}/reduce/reduce.cpp")
target_link_options(zelstrip_reduce PRIVATE -mexec-model=reactor)
target_include_directories(zelstrip_reduce PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(zelstrip_reduce PRIVATE zelstrip_warnings)
file(GLOB page_sources CONFIGURE_DEPENDS "${web_dir}/src/*")
# Left out, the page has no output and is tried again at the next build.
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/zelstrip.html"
  COMMAND "${web_dir}/make-page.sh" "${ZELSTRIP_NODE}" "$<TARGET_FILE:zelstrip>" "$<TARGET_FILE:zelstrip_reduce>"
          "${PROJECT_BINARY_DIR}/zelstrip.html" "${ZELSTRIP_NPM}"
  DEPENDS zelstrip zelstrip_reduce "${web_dir}/make-page.sh" "${web_dir}/package.json" "${web_dir}/package-lock.json"
          "${web_dir}/build.mjs" ${page_sources}
  COMMENT "Building the page zelstrip.html"
  VERBATIM)
add_custom_target(page ALL DEPENDS "${PROJECT_BINARY_DIR}/zelstrip.html")

if(ZELSTRIP_TESTS)
  # The page in each browser engine, from disk and from a server; an engine
  # that is not installed is skipped with the reason (a failure under CI).
  set(page_test "${ZELSTRIP_NODE}" "${web_dir}/test/page.test.mjs" --html "${PROJECT_BINARY_DIR}/zelstrip.html"
                --native "${ZELSTRIP_HOST_BUILD}/zelstrip")
  foreach(engine Chromium Firefox WebKit)
    string(TOLOWER ${engine} engine_name)
    add_test(NAME Page.In${engine} COMMAND ${page_test} --engines ${engine_name})
    set_tests_properties(Page.In${engine} PROPERTIES TIMEOUT 1200)
  endforeach()
  # The loop of a change to the page: one engine, from disk, no big file.
  # Its cases are among Page.InChromium's, so the suite leaves it out (the
  # label `loop`); the test preset page-loop runs it alone.
  add_test(NAME Page.Loop COMMAND ${page_test} --engines chromium --origins file --big-mb 0)
  set_tests_properties(Page.Loop PROPERTIES LABELS loop)
  # ESLint over web/ and the TypeScript checker over the page's code and
  # its message protocol; skipped with the reason without web/node_modules.
  add_test(NAME Page.Lint COMMAND "${ZELSTRIP_NODE}" "${web_dir}/test/check.mjs" lint)
  add_test(NAME Page.Types COMMAND "${ZELSTRIP_NODE}" "${web_dir}/test/check.mjs" types)
  # The chart's reducer and the page's reader of the summary under Node,
  # against the plain reduction and the native build's summary.
  add_test(NAME Page.ChartReducer
           COMMAND "${ZELSTRIP_NODE}" "${web_dir}/test/reduce.test.mjs" --reduce "$<TARGET_FILE:zelstrip_reduce>")
  add_test(NAME Page.SummaryReader
           COMMAND "${ZELSTRIP_NODE}" "${web_dir}/test/texts.test.mjs" --native "${ZELSTRIP_HOST_BUILD}/zelstrip")
  # Without the npm registry, or without npm, the page is left out and its
  # tests skip with the reason; under CI both fail.
  add_test(NAME Page.WithoutTheRegistry
           COMMAND "${web_dir}/test/offline-test.sh" "${ZELSTRIP_NODE}" "${ZELSTRIP_NPM}" "$<TARGET_FILE:zelstrip>"
                   "${ZELSTRIP_HOST_BUILD}/zelstrip")
  # A test that cannot run here says why and exits 77: skipped.
  get_property(page_tests DIRECTORY PROPERTY TESTS)
  set_tests_properties(${page_tests} PROPERTIES SKIP_RETURN_CODE 77)
endif()
