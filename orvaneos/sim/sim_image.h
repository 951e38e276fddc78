/*
 * The check of a model image before the dynamic loader maps it. The loader
 * trusts the headers it reads: a segment that reaches past the end of the
 * file is mapped all the same and its first touch kills the process
 * (SIGBUS), and a segment placed where no other one maps it is read as
 * unmapped memory. So an image is only handed to the loader when its
 * headers describe this machine's shared object and every segment lies
 * within the bytes it came with.
 */
#ifndef ORVANEOS_SIM_IMAGE_H
#define ORVANEOS_SIM_IMAGE_H

#include <stddef.h>

/* 0 when `image` (`length` bytes) is an ELF shared object for this machine
   whose headers, sections and segments lie within it, with sane loadable
   segments and every other segment the loader reads inside one of them.
   Otherwise -1, with the reason (a phrase such as "segment 3 (bytes 0 to
   70000) lies beyond its 4096 bytes") in `why`, cut to `why_size`. */
int sim_check_image(const unsigned char *image, size_t length, char *why, size_t why_size);

#endif
