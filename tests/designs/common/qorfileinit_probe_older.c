/* Builds the helpers as the older edition: streams x and y, prefix older_. */
#define QORFILE_INPUT_STREAM "x"
#define QORFILE_OUTPUT_STREAM "y"
#define QORFILE_NEWER_TEMPLATE 0
#define PROBE(f) older_##f
#include "qorfileinit_probe.inc"
