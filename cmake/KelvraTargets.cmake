# Helpers shared by every folder of the build.

# kelvra_add_test(NAME SOURCES src... [LIBS lib...])
# One GoogleTest program; each of its test cases becomes one CTest test.
function(kelvra_add_test name)
  if(NOT KELVRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  # Every case has a time limit, well above what any of them takes.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT 600)
endfunction()

# kelvra_add_benchmark(NAME SOURCES src... [LIBS lib...])
# A Google Benchmark program; built only with KELVRA_BUILD_BENCHMARKS and
# never run by CTest.
function(kelvra_add_benchmark name)
  if(NOT KELVRA_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
