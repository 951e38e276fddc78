/* The blahkernel model's shared object, embedded as bytes at build time. */
#include "test_descriptors.h"

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl blahkernel_image\n"
        "blahkernel_image:\n"
        ".incbin \"" BLAHKERNEL_MODEL_PATH "\"\n"
        ".globl blahkernel_image_end\n"
        "blahkernel_image_end:\n"
        ".previous\n");
