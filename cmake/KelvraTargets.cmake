# Helpers shared by every folder of the build.

# The time limit, in seconds, of every CTest test that states none of its
# own, so that a hang fails within it instead of holding the run for
# CTest's 1500 s. A whole run with ctest -j4 takes about 16 s on the build
# machine and its slowest test cases take under 6 s (those have limits of
# their own); unit cases take a few hundredths of a second, at most 2.3 s.
set(KELVRA_TEST_TIMEOUT 20)

# A whole number that every time limit is multiplied by, for builds that run
# several times slower than the plain one (the sanitizer builds: their
# scripts set it). The limits written in the folders stay those of the
# plain build; kelvra_add_test and kelvra_test_limit apply it.
set(KELVRA_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor applied to every CTest time limit")
if(NOT KELVRA_TEST_TIMEOUT_SCALE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "KELVRA_TEST_TIMEOUT_SCALE must be a whole number of at least 1, not '${KELVRA_TEST_TIMEOUT_SCALE}'")
endif()

# kelvra_add_test(NAME SOURCES src... [LIBS lib...] [TIMEOUT seconds]
#                 [ENVIRONMENT name=value] [TEST_PREFIX prefix])
# One GoogleTest program; each of its test cases becomes one CTest test,
# limited to TIMEOUT seconds (default KELVRA_TEST_TIMEOUT) times
# KELVRA_TEST_TIMEOUT_SCALE and, with ENVIRONMENT, run with that one
# variable set (the tests' ENVIRONMENT property; one, because the test
# discovery passes the properties on as a flat list). TEST_PREFIX goes in
# front of every test's name, for a source built into several programs.
function(kelvra_add_test name)
  if(NOT KELVRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT;ENVIRONMENT;TEST_PREFIX" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${KELVRA_TEST_TIMEOUT})
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${KELVRA_TEST_TIMEOUT_SCALE}")
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_PREFIX "${ARG_TEST_PREFIX}"
    PROPERTIES ${properties})
endfunction()

# kelvra_test_limit(VAR SECONDS)
# Sets VAR to the time limit of a test that a folder adds with add_test or
# gtest_discover_tests itself: SECONDS times KELVRA_TEST_TIMEOUT_SCALE.
function(kelvra_test_limit var seconds)
  math(EXPR limit "${seconds} * ${KELVRA_TEST_TIMEOUT_SCALE}")
  set(${var} ${limit} PARENT_SCOPE)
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
