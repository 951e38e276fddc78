/* The loopback model's shared object, embedded as bytes at build time. */
#include "test_descriptors.h"

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl loopback_image\n"
        "loopback_image:\n"
        ".incbin \"" LOOPBACK_MODEL_PATH "\"\n"
        ".globl loopback_image_end\n"
        "loopback_image_end:\n"
        ".previous\n");
