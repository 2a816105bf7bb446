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
