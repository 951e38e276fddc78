/* The pieces of the lwIP build that the platform supplies: the runtime mask
 * of debug message types, the millisecond clock and the choice of interface
 * by source address. */

#define _POSIX_C_SOURCE 200809L

#include <time.h>

#include "lwip/arch.h"
#include "lwip/netif.h"
#include "lwip/sys.h"

unsigned char kelvra_lwip_debug_flags = 0;

/* Milliseconds of the monotonic clock, wrapping at 2^32 as lwIP expects. */
u32_t sys_now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (u32_t)((unsigned long long)now.tv_sec * 1000u + (unsigned long long)now.tv_nsec / 1000000u);
}

/* The interface that is up and owns the source address, or NULL to let
 * lwIP route by destination (also when called without a source). */
struct netif *kelvra_lwip_route_by_source(const struct ip4_addr *src, const struct ip4_addr *dest)
{
    struct netif *netif;
    (void)dest;
    if (src == NULL || ip4_addr_isany(src))
        return NULL;
    NETIF_FOREACH(netif)
    {
        if (netif_is_up(netif) && netif_is_link_up(netif) && ip4_addr_cmp(src, netif_ip4_addr(netif)))
            return netif;
    }
    return NULL;
}
