# cmake -DDESIGN=name -DMODEL=file.so -DIMAGE=out.so -DHEADER=design_image.h
#       -DLITERAL=bytes -DSTRIP=strip -P KelvraDesignImage.cmake
# Strips the design's simulation model into IMAGE and writes design_image.h:
#   BITSTREAM_SIZE      the image length the descriptor announces: LITERAL
#                       when the stripped model fits in it (the image is then
#                       padded with zero bytes), else the model's own length;
#   DESIGN_IMAGE_PATH   the stripped model, which the descriptor embeds;
#   DESIGN_IMAGE_LENGTH the stripped model's length.
execute_process(COMMAND ${STRIP} --strip-all -o ${IMAGE} ${MODEL} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Stripping the ${DESIGN} model ${MODEL} failed")
endif()
file(SIZE ${IMAGE} length)
if(LITERAL EQUAL 0)
  set(size ${length})
  set(note "no announced length: BITSTREAM_SIZE is the stripped model's length, ${length} bytes")
elseif(length LESS_EQUAL LITERAL)
  set(size ${LITERAL})
  set(note "the stripped model (${length} bytes) fits: BITSTREAM_SIZE keeps ${LITERAL}, zero bytes follow the model")
else()
  set(size ${length})
  set(note "the stripped model (${length} bytes) exceeds ${LITERAL}: BITSTREAM_SIZE is the model's length")
endif()
message(STATUS "${DESIGN} image: ${note}")
file(WRITE ${HEADER}
  "/* Generated: the image of the ${DESIGN} design; ${note}. */\n"
  "#define BITSTREAM_SIZE ${size}\n"
  "#define DESIGN_IMAGE_LENGTH ${length}\n"
  "#define DESIGN_IMAGE_PATH \"${IMAGE}\"\n")
