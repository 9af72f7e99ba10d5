# The WASI platform for CMake, which has none of its own: a WebAssembly
# module run by a WASI host (Node, a browser page). The toolchain file
# (cmake/wasm32-wasi.cmake) puts this folder on CMAKE_MODULE_PATH and sets
# the compilers and the .wasm suffix; nothing else differs from CMake's
# generic platform.
set(WASI 1)
