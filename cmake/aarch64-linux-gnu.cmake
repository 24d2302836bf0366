# Cross build for arm64 Debian (a Raspberry Pi station) with Debian's cross
# compiler (crossbuild-essential-arm64) and the arm64 development packages
# installed beside the host's (dpkg --add-architecture arm64): the headers
# and libraries are found in the multiarch directories, no sysroot needed.
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(STATION_DEB_ARCH arm64)
# Programs come from the host, libraries and packages only from arm64.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Test programs run under qemu-user with the arm64 C library of the
# multiarch tree (libc6:arm64, libstdc++6:arm64), the one a Raspberry Pi
# has; the cross compiler's own copy in /usr/aarch64-linux-gnu is for
# linking only (under qemu -L its loader with the multiarch libc hangs
# every new thread).
find_program(STATION_QEMU_AARCH64 qemu-aarch64)
if(STATION_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${STATION_QEMU_AARCH64})
endif()
