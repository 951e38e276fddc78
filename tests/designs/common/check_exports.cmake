# cmake -DNM=nm "-DOBJECTS=a.o;b.o" -DEXPECTED=symbol -P check_exports.cmake
# Fails unless the objects define exactly one external symbol, EXPECTED.
set(defined "")
foreach(object ${OBJECTS})
  execute_process(COMMAND ${NM} --defined-only --extern-only --format=posix ${object}
                  OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  foreach(line ${lines})
    string(REGEX REPLACE " .*" "" symbol "${line}")
    list(APPEND defined ${symbol})
  endforeach()
endforeach()
if(NOT defined STREQUAL EXPECTED)
  message(FATAL_ERROR "exported: '${defined}', expected only '${EXPECTED}'")
endif()
message(STATUS "exports only ${EXPECTED}")
