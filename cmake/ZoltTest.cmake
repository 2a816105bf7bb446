find_package(GTest REQUIRED)
include(GoogleTest)

set(ZOLT_APPLIANCE_RUN ${PROJECT_SOURCE_DIR}/sim/appliance-run)

add_library(zolt_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/test_support.cpp)
target_include_directories(zolt_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(zolt_test_support PUBLIC zolt_core zolt_sandbox_guard GTest::gtest)

# zolt_add_test(NAME src...): a GoogleTest program that runs inside the simulated appliance.
# Its main() refuses to start anywhere else; discovery and every test case go through
# the launcher, so each case gets a fresh appliance.
function(zolt_add_test name)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/sandbox_main.cpp)
  target_link_libraries(${name} PRIVATE zolt_test_support)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ZOLT_APPLIANCE_RUN})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ZOLT_BUILD_DIR=${PROJECT_BINARY_DIR}" TIMEOUT 300)
endfunction()
