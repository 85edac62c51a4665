# 64-bit Arm Linux, cross-built with clang and Debian's arm64 cross libraries
# (libstdc++-12-dev-arm64-cross, libc6-dev-arm64-cross, binutils-aarch64-linux-gnu), which install
# beside g++-multilib where Debian's gcc cross compilers cannot. The programs run under qemu-user.
# No x86 vector unit here: the modules take their plain paths, with the same output bits.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MODULES_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${MODULES_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${MODULES_CROSS_TRIPLE})
# The cross libraries live under /usr/aarch64-linux-gnu; clang finds them and the cross binutils
# (aarch64-linux-gnu-ld) from the target alone.
set(CMAKE_FIND_ROOT_PATH /usr/${MODULES_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and GoogleTest's case listing) run under qemu with the arm64 loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${MODULES_CROSS_TRIPLE})
