/*
 * Bounded text helpers: each writes into a caller buffer of `size` bytes and
 * returns true only when the whole text fitted (a cut text is still
 * terminated when size > 0).
 */
#ifndef UTILS_INTERNAL_H
#define UTILS_INTERNAL_H

#include <netinet/in.h>
#include <net/ethernet.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

bool qor_jorl_str_formatv(char *buffer, size_t size, const char *format, va_list args);
bool qor_jorl_str_format(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/* Dotted-decimal text of an IPv4 address. */
bool qor_jorl_ip_addr_to_str(char *buffer, size_t size, const struct in_addr *address);
/* The six bytes as lower-case hexadecimal without leading zeros, joined by
   colons ("0:1b:a:ff:0:10"). */
bool qor_jorl_ether_addr_to_str(char *buffer, size_t size, const struct ether_addr *address);

#ifdef __cplusplus
}
#endif

#endif
