# Installs the build into a scratch prefix and builds a C program against it the three
# ways a client does: the C compiler alone (CC, with CC_FLAGS), pkg-config's flags, and a
# CMake project that finds the package (configured with TOOLCHAIN and SYSROOT when the
# build is for another machine). Each program runs (through RUNNER when that is set;
# outside the sandbox: the program touches no system path).
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
set(prefix ${WORK_DIR}/prefix)
foreach(f lib/libzolt.so lib/libzoltsmtp.so lib/zolt/mailsend include/zolt/zolt.h bin/updater lib/pkgconfig/zolt.pc
         lib/cmake/zolt/zoltConfig.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "install tree lacks ${f}")
  endif()
endforeach()
file(GLOB converters ${prefix}/share/zolt/icu/icudt*/zolt_*.cnv)
list(LENGTH converters n)
if(n LESS 20)
  message(FATAL_ERROR "install tree lacks the code page converters (found ${n})")
endif()

# The installed package check finds the installed library by itself (usage: status 255).
execute_process(COMMAND ${RUNNER} ${prefix}/bin/zolt-package-verify --help RESULT_VARIABLE rc ERROR_VARIABLE err
                OUTPUT_QUIET)
if(NOT rc EQUAL 255 OR NOT err MATCHES "usage: zolt-package-verify")
  message(FATAL_ERROR "the installed zolt-package-verify does not start (${rc}): ${err}")
endif()

function(run_client program how)
  execute_process(COMMAND ${RUNNER} ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${how}: ${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "C client built with ${how} failed with ${rc}")
  endif()
endfunction()

# The compiler alone.
execute_process(COMMAND ${CC} ${CC_FLAGS} -std=c11 -Wall -Wextra -Werror -o ${WORK_DIR}/c_client ${SOURCE}
                        -I${prefix}/include -L${prefix}/lib -lzolt -Wl,-rpath,${prefix}/lib
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "C client does not build against the install tree:\n${err}")
endif()
run_client(${WORK_DIR}/c_client "the compiler alone")

# pkg-config, seeing only the installed zolt.pc (moved with the tree it names itself by).
file(RENAME ${prefix} ${WORK_DIR}/moved)
set(prefix ${WORK_DIR}/moved)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/lib/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
execute_process(COMMAND pkg-config --cflags --libs zolt OUTPUT_VARIABLE pc_flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find zolt in the install tree")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
execute_process(COMMAND ${CC} ${CC_FLAGS} -std=c11 -Wall -Wextra -Werror -o ${WORK_DIR}/c_client_pc ${SOURCE}
                        ${pc_flags} -Wl,-rpath,${prefix}/lib
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "C client does not build with pkg-config's flags (${pc_flags}):\n${err}")
endif()
run_client(${WORK_DIR}/c_client_pc "pkg-config")

# A CMake project: find_package(zolt) and zolt::zolt.
set(client_args -S ${CLIENT_PROJECT} -B ${WORK_DIR}/cmake_client -DCLIENT_SOURCE=${SOURCE}
                -Dzolt_DIR=${prefix}/lib/cmake/zolt)
if(TOOLCHAIN)
  list(APPEND client_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DZOLT_SYSROOT=${SYSROOT})
else()
  list(APPEND client_args -DCMAKE_C_COMPILER=${CC})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${client_args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a CMake project does not find the package:\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake_client RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a CMake project does not build against zolt::zolt:\n${out}${err}")
endif()
run_client(${WORK_DIR}/cmake_client/c_client "find_package")
