/* Transfer records of the host's block transfers to registers and mapped
 * memories. They are the wire format shared by the simulated blocks and the
 * host runtime, so this header is plain C and usable from both languages. */
#ifndef KELVRASIM_MAPPED_DATA_H
#define KELVRASIM_MAPPED_DATA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One byte of a register transfer: the byte at one register address. For a
 * write, valid says whether the byte is to be stored; a read fills data only.
 * Bit layout: data in bits 0 to 7, valid in bit 8, bits 9 to 31 reserved. */
typedef struct mapped_registers_data {
    uint32_t data : 8;
    uint32_t valid : 1;
    uint32_t reserved : 23;
} mapped_registers_data_t;

/* One lane of a memory transfer: 36 bits of one memory address, in bits 0 to
 * 35; bits 36 to 63 are unused. */
typedef struct mapped_memories_data {
    uint64_t data : 36;
    uint64_t unused : 28;
} mapped_memories_data_t;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(mapped_registers_data_t) == 4, "register item is 32 bits");
static_assert(sizeof(mapped_memories_data_t) == 8, "memory item is 64 bits");
#else
_Static_assert(sizeof(mapped_registers_data_t) == 4, "register item is 32 bits");
_Static_assert(sizeof(mapped_memories_data_t) == 8, "memory item is 64 bits");
#endif

#endif /* KELVRASIM_MAPPED_DATA_H */
