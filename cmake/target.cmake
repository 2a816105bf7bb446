# Shared part of the cross toolchains (toolchain-<arch>.cmake): Debian's cross compiler
# for ZOLT_TARGET_TRIPLET, compiling and linking against the target's root file system
# ZOLT_SYSROOT (made by scripts/sysroot), whose libraries the programs also run with.
if(NOT ZOLT_SYSROOT)
  message(FATAL_ERROR "set ZOLT_SYSROOT to the target's root file system (scripts/sysroot makes one)")
endif()
# The checks CMake compiles in scratch projects see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOLT_SYSROOT)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZOLT_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZOLT_TARGET_TRIPLET}-g++)
set(CMAKE_SYSROOT ${ZOLT_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${ZOLT_SYSROOT})
# Programs run at build time (makeconv, icupkg) are the host's; everything linked, the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ZOLT_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${ZOLT_SYSROOT}/usr/lib/${ZOLT_TARGET_MULTIARCH}/pkgconfig:${ZOLT_SYSROOT}/usr/share/pkgconfig")

# Headers come from the sysroot alone. Debian's cross compilers also carry C library headers
# of their own (/usr/<triplet>/include), searched before the sysroot's multiarch directory:
# when the target's libc6-dev has had a stable update that the cross package has not
# (2.36-9+deb12u15 against 2.36-8cross1, whose condition variable layouts differ), the two
# mix and C++ code no longer compiles. The search path below is the one a native compiler
# of the target uses: the C++ headers, the compiler's own, then the C library's.
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include OUTPUT_VARIABLE gcc_include
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpversion OUTPUT_VARIABLE gcc_major OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "\\..*" "" gcc_major "${gcc_major}")
set(c_includes "-nostdinc -isystem ${gcc_include} -isystem ${ZOLT_SYSROOT}/usr/include/${ZOLT_TARGET_MULTIARCH}")
string(APPEND c_includes " -isystem ${ZOLT_SYSROOT}/usr/include")
set(cxx_includes "-nostdinc -isystem ${ZOLT_SYSROOT}/usr/include/c++/${gcc_major}")
string(APPEND cxx_includes " -isystem ${ZOLT_SYSROOT}/usr/include/${ZOLT_TARGET_MULTIARCH}/c++/${gcc_major}")
string(APPEND cxx_includes " -isystem ${ZOLT_SYSROOT}/usr/include/c++/${gcc_major}/backward")
string(APPEND cxx_includes " -isystem ${gcc_include} -isystem ${ZOLT_SYSROOT}/usr/include/${ZOLT_TARGET_MULTIARCH}")
string(APPEND cxx_includes " -isystem ${ZOLT_SYSROOT}/usr/include")
set(CMAKE_C_FLAGS_INIT "${c_includes}")
set(CMAKE_CXX_FLAGS_INIT "${cxx_includes}")
