# The generated headers that a design's descriptor object and its simulation
# model both compile in, so that the two agree by construction.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# kelvra_design_headers(DESIGN MODEL_INPUTS file...)
# Makes the INTERFACE library <DESIGN>_design_headers, whose include folder
# holds, for the design named as designs/common/register_chain.py knows it:
#   design_chain.h     the register chain (design_chain, DESIGN_CHAIN_COUNT,
#                      DESIGN_CHAIN_LENGTH) and the design's kernel, streams,
#                      width, topology and template edition (DESIGN_KERNEL,
#                      DESIGN_INPUT_STREAM, DESIGN_OUTPUT_STREAM, DESIGN_WIDTH,
#                      DESIGN_TOPOLOGY, DESIGN_NEWER_TEMPLATE);
#   design_checksum.h  DESIGN_CHECKSUM, 64 lower-case hexadecimal digits: the
#                      SHA-256 of the design's name and of the model's inputs
#                      (the files given, the chain and its generator), so that
#                      it identifies the model without depending on the model's
#                      own bytes, which carry it.
function(kelvra_design_headers design)
  cmake_parse_arguments(ARG "" "" "MODEL_INPUTS" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/designs/generated/${design})
  set(generator ${PROJECT_SOURCE_DIR}/designs/common/register_chain.py)
  set(chain ${out}/design_chain.h)
  add_custom_command(OUTPUT ${chain}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND Python3::Interpreter ${generator} ${design} ${chain}
    DEPENDS ${generator} ${PROJECT_SOURCE_DIR}/designs/common/register_chain.h
    COMMENT "Register chain of the ${design} design" VERBATIM)
  set(checksum ${out}/design_checksum.h)
  add_custom_command(OUTPUT ${checksum}
    COMMAND ${CMAKE_COMMAND} -DDESIGN=${design} -DOUTPUT=${checksum}
            "-DINPUTS=${ARG_MODEL_INPUTS};${chain};${generator}"
            -P ${PROJECT_SOURCE_DIR}/cmake/KelvraDesignChecksum.cmake
    DEPENDS ${ARG_MODEL_INPUTS} ${chain} ${generator} ${PROJECT_SOURCE_DIR}/cmake/KelvraDesignChecksum.cmake
    COMMENT "Checksum of the ${design} design" VERBATIM)
  add_custom_target(${design}_design_generated DEPENDS ${chain} ${checksum})
  add_library(${design}_design_headers INTERFACE)
  target_include_directories(${design}_design_headers INTERFACE ${out} ${PROJECT_SOURCE_DIR})
  add_dependencies(${design}_design_headers ${design}_design_generated)
endfunction()
