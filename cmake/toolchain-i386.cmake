# 32-bit build: i386 (ILP32: 4-byte long and pointers). Its programs run natively where the
# host's kernel executes 32-bit x86 programs, and under qemu-user (qemu-i386) where it
# cannot (a kernel built without IA-32 emulation answers "Exec format error").
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386.cmake -DZOLT_SYSROOT=DIR ...
# (scripts/target i386 does all of it.) ZOLT_TARGET_EXEC=native|qemu, as a CMake variable
# or in the environment, overrides the detection (auto, the default).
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

# How the target's programs run here (ZOLT_TARGET_RUNS): the sysroot's dynamic loader is
# itself a 32-bit program, so starting it tells whether the kernel executes i386 code.
set(exec_choice ${ZOLT_TARGET_EXEC})
if(NOT exec_choice AND DEFINED ENV{ZOLT_TARGET_EXEC})
  set(exec_choice $ENV{ZOLT_TARGET_EXEC})
endif()
if(NOT exec_choice OR exec_choice STREQUAL "auto")
  execute_process(COMMAND ${ZOLT_SYSROOT}/lib/ld-linux.so.2 --version
                  RESULT_VARIABLE native_rc OUTPUT_QUIET ERROR_QUIET)
  if(native_rc STREQUAL "0")
    set(exec_choice native)
  else()
    set(exec_choice qemu)
  endif()
endif()
if(NOT exec_choice MATCHES "^(native|qemu)$")
  message(FATAL_ERROR "ZOLT_TARGET_EXEC is '${exec_choice}': give native, qemu or auto")
endif()
set(ZOLT_TARGET_RUNS ${exec_choice} CACHE STRING "How the target's programs run here: native or qemu" FORCE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOLT_TARGET_EXEC)

if(ZOLT_TARGET_RUNS STREQUAL "qemu")
  # qemu -L looks up every absolute path the program opens (its loader first) in the
  # sysroot, and falls back to the path itself, where the loader named above lies.
  find_program(ZOLT_EMULATOR qemu-i386 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZOLT_EMULATOR} -L ${ZOLT_SYSROOT})
else()
  unset(ZOLT_EMULATOR CACHE)
  # Nothing to emulate; "env" runs the program as it is wherever CMake asks for an emulator.
  find_program(ZOLT_ENV env REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZOLT_ENV})
endif()
