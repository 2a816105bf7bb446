find_package(GTest REQUIRED)
include(GoogleTest)

set(ZOLT_APPLIANCE_RUN ${PROJECT_SOURCE_DIR}/sim/appliance-run)

add_library(zolt_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/test_support.cpp)
target_include_directories(zolt_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(zolt_test_support PUBLIC zolt_core zolt_sandbox_guard GTest::gtest)

# zolt_add_test(NAME src... [APPLIANCE option...]): a GoogleTest program that runs inside
# the simulated appliance. Its main() refuses to start anywhere else; discovery and every
# test case go through the launcher, so each case gets a fresh appliance, a standard one
# unless APPLIANCE gives the launcher's options for another (--profile msys, --raid
# degraded, --set KEY=VALUE).
function(zolt_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ZT "" "" "APPLIANCE")
  add_executable(${name} ${ZT_UNPARSED_ARGUMENTS} ${PROJECT_SOURCE_DIR}/tests/sandbox_main.cpp)
  target_link_libraries(${name} PRIVATE zolt_test_support)
  set(emulator ${ZOLT_APPLIANCE_RUN})
  if(ZT_APPLIANCE)
    list(APPEND emulator ${ZT_APPLIANCE})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ZOLT_BUILD_DIR=${PROJECT_BINARY_DIR}" TIMEOUT 300)
endfunction()
