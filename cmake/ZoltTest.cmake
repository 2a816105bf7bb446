find_package(GTest REQUIRED)
include(GoogleTest)

set(ZOLT_APPLIANCE_RUN ${PROJECT_SOURCE_DIR}/sim/appliance-run)

# A build for another machine runs its test programs through the toolchain's emulator,
# inside a simulated appliance whose flash emulator and programs come from the host's own
# build tree (ZOLT_HOST_BUILD_DIR, the native build beside this one), whose kernel-call
# shim for the target's programs comes from this tree, and which also shows the target's
# root file system. Under a user-mode emulator a test that starts a program of the target
# machine itself (its own binary, say) does so through ZOLT_EMULATOR, which finds the
# target's libraries through QEMU_LD_PREFIX.
# ZOLT_TEST_ENVIRONMENT is the launcher's environment for tests that call it themselves;
# ZOLT_TEST_COMMAND goes before a target program that such a test starts in an appliance.
# The launcher is told the build tree it serves from, wherever that tree lies.
set(ZOLT_TEST_ENVIRONMENT ZOLT_BUILD_DIR=${PROJECT_BINARY_DIR})
set(ZOLT_TEST_LAUNCHER env ${ZOLT_TEST_ENVIRONMENT} ${ZOLT_APPLIANCE_RUN})
set(ZOLT_TEST_COMMAND)
if(CMAKE_CROSSCOMPILING)
  set(ZOLT_HOST_BUILD_DIR ${PROJECT_SOURCE_DIR}/build CACHE PATH "Native build tree that serves the simulated appliance")
  set(ZOLT_TEST_ENVIRONMENT ZOLT_BUILD_DIR=${ZOLT_HOST_BUILD_DIR} ZOLT_TARGET_BUILD_DIR=${PROJECT_BINARY_DIR})
  set(ZOLT_TEST_LAUNCHER env ${ZOLT_TEST_ENVIRONMENT} ${ZOLT_APPLIANCE_RUN} --bind-ro ${CMAKE_SYSROOT})
  if(ZOLT_EMULATOR)
    list(APPEND ZOLT_TEST_COMMAND env ZOLT_EMULATOR=${ZOLT_EMULATOR} QEMU_LD_PREFIX=${CMAKE_SYSROOT})
  endif()
  list(APPEND ZOLT_TEST_COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# The tests' own code is compiled for a short build rather than for speed (-O1, and line
# tables only where the build has debug information): test programs spend their time in
# the library and in the appliance's processes, while GoogleTest's expansions make their
# sources the slowest part of a build at -O2. The library they test keeps its flags.
# A sanitized build compiles them without optimisation (-O0): instrumented, GoogleTest's
# expansions take twice as long at -O1, and the checks watch the library just the same.
set(ZOLT_TEST_COMPILE_OPTIONS)
if(ZOLT_SANITIZE)
  list(APPEND ZOLT_TEST_COMPILE_OPTIONS -O0)
  if(CMAKE_BUILD_TYPE STREQUAL RelWithDebInfo)
    list(APPEND ZOLT_TEST_COMPILE_OPTIONS -g1)
  endif()
elseif(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  list(APPEND ZOLT_TEST_COMPILE_OPTIONS -O1)
  if(CMAKE_BUILD_TYPE STREQUAL RelWithDebInfo)
    list(APPEND ZOLT_TEST_COMPILE_OPTIONS -g1)
  endif()
endif()

add_library(zolt_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/test_support.cpp)
target_compile_options(zolt_test_support PRIVATE ${ZOLT_TEST_COMPILE_OPTIONS})
target_include_directories(zolt_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(zolt_test_support PUBLIC zolt_core zolt_sandbox_guard GTest::gtest)

# zolt_test_wanted(NAME VAR): VAR is true when this tree builds and registers the unit test
# program NAME.
function(zolt_test_wanted name var)
  if(ZOLT_UNIT_TESTS AND NOT name IN_LIST ZOLT_SKIP_TESTS)
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# zolt_add_test(NAME src... [ONE_APPLIANCE] [APPLIANCE option...]): a GoogleTest program
# that runs inside the simulated appliance. Its main() refuses to start anywhere else;
# discovery and every test case go through the launcher, so each case gets a fresh
# appliance, a standard one unless APPLIANCE gives the launcher's options for another
# (--profile msys, --raid degraded, --set KEY=VALUE). Each case is labelled with the
# program's name (ctest -L NAME).
# ONE_APPLIANCE is for programs whose cases leave nothing in the appliance that another
# case reads (what they test lives in memory or in files each case writes afresh): the
# program is one test of that name, all its cases in one appliance, which saves an
# appliance per case (a launch costs about half a second). Its cases are chosen with
# --gtest_filter when it is run by hand.
#
# A program that ZOLT_UNIT_TESTS or ZOLT_SKIP_TESTS leaves out is still defined (so the lines
# that add to it keep working) but is neither built by default nor registered.
function(zolt_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ZT "ONE_APPLIANCE" "" "APPLIANCE")
  zolt_test_wanted(${name} wanted)
  if(NOT wanted)
    add_executable(${name} EXCLUDE_FROM_ALL ${ZT_UNPARSED_ARGUMENTS} ${PROJECT_SOURCE_DIR}/tests/sandbox_main.cpp)
    target_link_libraries(${name} PRIVATE zolt_test_support)
    return()
  endif()
  add_executable(${name} ${ZT_UNPARSED_ARGUMENTS} ${PROJECT_SOURCE_DIR}/tests/sandbox_main.cpp)
  target_link_libraries(${name} PRIVATE zolt_test_support)
  set(emulator ${ZOLT_TEST_LAUNCHER})
  if(ZT_APPLIANCE)
    list(APPEND emulator ${ZT_APPLIANCE})
  endif()
  if(ZOLT_TEST_COMMAND)
    list(APPEND emulator -- ${ZOLT_TEST_COMMAND})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  if(ZT_ONE_APPLIANCE)
    add_test(NAME ${name} COMMAND ${emulator} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "ZOLT_BUILD_DIR=${PROJECT_BINARY_DIR}" TIMEOUT 300
                                            LABELS ${name})
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ZOLT_BUILD_DIR=${PROJECT_BINARY_DIR}" TIMEOUT 300
                                  LABELS ${name})
endfunction()
