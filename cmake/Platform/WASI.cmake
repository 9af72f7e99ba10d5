# The WASI platform, which CMake lacks: a WebAssembly module run by a WASI
# host. cmake/wasm32-wasi.cmake sets the rest; all else is CMake's generic one.
set(WASI 1)
