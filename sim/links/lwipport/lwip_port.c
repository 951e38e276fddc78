/* The pieces of the lwIP build that the platform supplies: the runtime mask
 * of debug message types and the millisecond clock. */

#include <time.h>

#include "lwip/arch.h"
#include "lwip/sys.h"

unsigned char kelvra_lwip_debug_flags = 0;

/* Milliseconds of the monotonic clock, wrapping at 2^32 as lwIP expects. */
u32_t sys_now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (u32_t)((unsigned long long)now.tv_sec * 1000u + (unsigned long long)now.tv_nsec / 1000000u);
}
