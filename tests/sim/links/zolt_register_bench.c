/* Times register writes through a simulation model's host interface while
 * its simulation thread runs: each write stops the thread, writes and
 * starts it again, so the idle sleep of the simulation must not show.
 *
 *   zolt_register_bench MODEL [WRITES]
 *
 * loads MODEL with dlopen, writes WRITES (default 10000) times the four
 * bytes from design address 2 (the loopback model's SFA_FORWARD_EN) and
 * prints the time taken. */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "sim/links/qor_zolt.h"

static void* symbol(void* library, const char* name)
{
    void* address = dlsym(library, name);
    if (!address) {
        fprintf(stderr, "symbol %s missing\n", name);
        exit(2);
    }
    return address;
}

static double seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s MODEL [WRITES]\n", argv[0]);
        return 2;
    }
    const long writes = argc == 3 ? atol(argv[2]) : 10000;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    int (*initialize)(qor_zolt_handle**, const char*);
    int (*destroy)(qor_zolt_handle*);
    int (*write_registers)(qor_zolt_handle*, uint32_t, const mapped_registers_data_t*, size_t);
    void* address = symbol(library, "qor_zolt_initialize");
    memcpy(&initialize, &address, sizeof address);
    address = symbol(library, "qor_zolt_destroy");
    memcpy(&destroy, &address, sizeof address);
    address = symbol(library, "qor_zolt_mec_write_mapped_registers");
    memcpy(&write_registers, &address, sizeof address);

    qor_zolt_handle* handle = NULL;
    if (initialize(&handle, "bench") != 0)
        return 1;
    mapped_registers_data_t bytes[4];
    memset(bytes, 0, sizeof bytes);
    const double start = seconds();
    for (long i = 0; i < writes; ++i) {
        for (int k = 0; k < 4; ++k) {
            bytes[k].data = (uint32_t)((i >> (8 * k)) & 0xFF);
            bytes[k].valid = 1;
        }
        if (write_registers(handle, 2, bytes, 4) != 0) {
            fprintf(stderr, "write %ld failed\n", i);
            return 1;
        }
    }
    const double elapsed = seconds() - start;
    printf("%ld register writes: %.3f s, %.1f us each\n", writes, elapsed, 1e6 * elapsed / (double)writes);
    return destroy(handle) == 0 ? 0 : 1;
}
