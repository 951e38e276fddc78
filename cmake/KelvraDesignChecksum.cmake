# cmake -DDESIGN=name -DOUTPUT=header "-DINPUTS=file;file..." -P KelvraDesignChecksum.cmake
# Writes DESIGN_CHECKSUM, the SHA-256 of the design's name followed by the
# SHA-256 of every input in order, as design_checksum.h; the file is left
# untouched when its text is already right, so nothing rebuilds for nothing.
set(text "${DESIGN}\n")
foreach(input ${INPUTS})
  file(SHA256 ${input} digest)
  get_filename_component(name ${input} NAME)
  string(APPEND text "${digest} ${name}\n")
endforeach()
string(SHA256 checksum "${text}")
set(header "/* Generated: the identity of the ${DESIGN} design's simulation model. */\n#define DESIGN_CHECKSUM \"${checksum}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL header)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${header}")
