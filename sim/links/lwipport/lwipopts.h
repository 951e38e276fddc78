#ifndef KELVRA_LWIPPORT_LWIPOPTS_H
#define KELVRA_LWIPPORT_LWIPOPTS_H

/* Options of the lwIP stack inside the simulated TCP offload engine. The
 * stack runs without an operating system, on the simulation thread only,
 * through the raw TCP interface; the block drives its timers itself. */

/* No threads, no sequential or socket interface. */
#define NO_SYS 1
#define SYS_LIGHTWEIGHT_PROT 0
#define LWIP_NETCONN 0
#define LWIP_SOCKET 0

/* IPv4 over Ethernet with ARP; the engine enters the peer's MAC address
 * itself when it opens a connection. */
#define LWIP_IPV4 1
#define LWIP_IPV6 0
#define LWIP_ARP 1
#define LWIP_ETHERNET 1
#define ETHARP_SUPPORT_STATIC_ENTRIES 1
#define LWIP_ICMP 1
#define LWIP_RAW 0
#define LWIP_UDP 0
#define LWIP_DHCP 0
#define LWIP_AUTOIP 0
#define LWIP_IGMP 0
#define LWIP_DNS 0
#define IP_REASSEMBLY 1
#define IP_FRAG 1

/* Several engines of one process share the stack, one interface each, all
 * with netmask 0: every interface matches every address, so the first one
 * would carry all traffic. A packet with a source address leaves through
 * the interface that owns that address (a reset for a refused connection,
 * which has no control block bound to an interface, reaches its peer). */
#ifdef __cplusplus
extern "C" {
#endif
struct netif;
struct ip4_addr;
struct netif *kelvra_lwip_route_by_source(const struct ip4_addr *src, const struct ip4_addr *dest);
#ifdef __cplusplus
}
#endif
#define LWIP_HOOK_IP4_ROUTE_SRC(src, dest) kelvra_lwip_route_by_source(src, dest)

/* TCP as the card's engine shows it: every new control block starts with
 * these values. */
#define LWIP_TCP 1
#define SO_REUSE 1
#define TCP_MSS 536
#define TCP_WND 5840
#define TCP_SND_BUF 5840
#define TCP_SND_QUEUELEN (4 * TCP_SND_BUF / TCP_MSS + 4)
#define TCP_PRIO_NORMAL 64
#define TCP_KEEPIDLE_DEFAULT 7200000UL
#define TCP_LISTEN_BACKLOG 1

/* Control blocks for the 64 connections of an engine, each of them able to
 * listen, with room for connections lingering in TIME_WAIT. */
#define MEMP_NUM_TCP_PCB 128
#define MEMP_NUM_TCP_PCB_LISTEN 64
/* Four queued segments per control block, and room for the out-of-order
 * segments that each may keep (below). */
#define MEMP_NUM_TCP_SEG (MEMP_NUM_TCP_PCB * (4 + TCP_OOSEQ_MAX_PBUFS))
#define MEMP_NUM_REASSDATA 8
#define MEMP_NUM_ARP_QUEUE 64

/* Memory: a heap for the copies of written data and for outgoing frames, and
 * a pool for received frames, which are chains of buffers of a standard
 * Ethernet frame each (a 9000-byte frame takes six). Segments that arrive
 * out of order stay in their buffers until the gap is filled; each control
 * block keeps at most TCP_OOSEQ_MAX_PBUFS of them (about a window of full
 * segments), and the pool has room for that on every control block and for
 * the fragments of datagrams being reassembled besides, so out-of-order data
 * never leaves the engine without a buffer for the segment that fills the
 * gap. */
#define MEM_ALIGNMENT 8
#define MEM_SIZE (1024 * 1024)
#define TCP_OOSEQ_MAX_PBUFS 12
#define TCP_OOSEQ_MAX_BYTES TCP_WND
#define IP_REASS_MAX_PBUFS 64
#define PBUF_POOL_BUFSIZE 1536
#define PBUF_POOL_SIZE (MEMP_NUM_TCP_PCB * TCP_OOSEQ_MAX_PBUFS + 4 * IP_REASS_MAX_PBUFS)

/* Diagnostics compiled in, every module quiet; the engine sets the runtime
 * mask kelvra_lwip_debug_flags when it starts the stack. */
#define LWIP_DEBUG 1
#ifdef __cplusplus
extern "C" {
#endif
extern unsigned char kelvra_lwip_debug_flags;
#ifdef __cplusplus
}
#endif
#define LWIP_DBG_TYPES_ON kelvra_lwip_debug_flags
#define LWIP_STATS 0

#endif
