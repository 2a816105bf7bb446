# 32-bit build: i386 (ILP32: 4-byte long and pointers), run natively by the host's kernel.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386.cmake -DZOLT_SYSROOT=DIR ...
# (scripts/target i386 does all of it.)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZOLT_TARGET_TRIPLET i686-linux-gnu)
set(ZOLT_TARGET_MULTIARCH i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/target.cmake)
# The programs name the sysroot's loader and library directories themselves (DT_RPATH,
# which unlike DT_RUNPATH also serves the libraries' own dependencies), so they start
# directly, without anything 32-bit installed on the host.
string(JOIN ":" rpath ${ZOLT_SYSROOT}/lib/${ZOLT_TARGET_MULTIARCH} ${ZOLT_SYSROOT}/usr/lib/${ZOLT_TARGET_MULTIARCH})
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--dynamic-linker=${ZOLT_SYSROOT}/lib/ld-linux.so.2 -Wl,--disable-new-dtags -Wl,-rpath,${rpath}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--disable-new-dtags -Wl,-rpath,${rpath}")
# Nothing to emulate; "env" runs the program as it is wherever CMake asks for an emulator.
find_program(ZOLT_ENV env REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZOLT_ENV})
