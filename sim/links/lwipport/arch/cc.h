#ifndef KELVRA_LWIPPORT_ARCH_CC_H
#define KELVRA_LWIPPORT_ARCH_CC_H

/* Compiler and platform glue of the lwIP build: 64-bit x86 Linux with a C11
 * compiler. lwIP's own defaults (stdint types, little-endian byte order,
 * printf for diagnostics, rand() for initial sequence numbers and ports)
 * fit as they are; only the headers they rely on are named here. */

#include <stdio.h>
#include <stdlib.h>

#endif
