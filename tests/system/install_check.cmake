# Installs the build into a scratch prefix, compiles a C program against it with the C
# compiler alone (CC, with CC_FLAGS) and runs it (through RUNNER when that is set; outside
# the sandbox: the program touches no system path).
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(f lib/libzolt.so include/zolt/zolt.h)
  if(NOT EXISTS ${WORK_DIR}/prefix/${f})
    message(FATAL_ERROR "install tree lacks ${f}")
  endif()
endforeach()
file(GLOB converters ${WORK_DIR}/prefix/share/zolt/icu/icudt*/zolt_*.cnv)
list(LENGTH converters n)
if(n LESS 20)
  message(FATAL_ERROR "install tree lacks the code page converters (found ${n})")
endif()
execute_process(COMMAND ${CC} ${CC_FLAGS} -std=c11 -Wall -Wextra -Werror -o ${WORK_DIR}/c_client ${SOURCE}
                        -I${WORK_DIR}/prefix/include -L${WORK_DIR}/prefix/lib -lzolt
                        -Wl,-rpath,${WORK_DIR}/prefix/lib
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "C client does not build against the install tree:\n${err}")
endif()
execute_process(COMMAND ${RUNNER} ${WORK_DIR}/c_client RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "C client failed with ${rc}")
endif()
