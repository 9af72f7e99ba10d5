# Cross-builds zelstrip for Linux on aarch64 with Debian's cross compiler
# (g++-aarch64-linux-gnu). Test programs run under qemu-user (Debian:
# qemu-user), which finds the aarch64 loader and libraries in the sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(ZELSTRIP_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "The aarch64 libraries the emulator loads")
set(CMAKE_FIND_ROOT_PATH ${ZELSTRIP_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

find_program(ZELSTRIP_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(ZELSTRIP_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELSTRIP_QEMU_AARCH64} -L ${ZELSTRIP_AARCH64_SYSROOT})
endif()
