/* Builds the helpers as the newer edition: streams a and c, prefix newer_. */
#define QORFILE_INPUT_STREAM "a"
#define QORFILE_OUTPUT_STREAM "c"
#define QORFILE_NEWER_TEMPLATE 1
#define PROBE(f) newer_##f
#include "qorfileinit_probe.inc"
