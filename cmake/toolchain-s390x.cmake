# Big-endian build: 64-bit s390x, run under qemu-user with the sysroot's libraries.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake -DZOLT_SYSROOT=DIR ...
# (scripts/target s390x does all of it.)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZOLT_TARGET_TRIPLET s390x-linux-gnu)
set(ZOLT_TARGET_MULTIARCH s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/target.cmake)
# qemu -L looks up the program's loader and libraries (every absolute path, in fact)
# in the sysroot first.
set(ZOLT_TARGET_RUNS qemu CACHE STRING "How the target's programs run here: native or qemu" FORCE)
find_program(ZOLT_EMULATOR qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZOLT_EMULATOR} -L ${ZOLT_SYSROOT})
