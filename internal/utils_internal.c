/*
 * Formats text, IPv4 addresses and Ethernet addresses into caller buffers, each call reporting
 * whether its whole text fitted.
 */
#include "utils_internal.h"

#include <arpa/inet.h>
#include <stdio.h>

bool qor_jorl_str_formatv(char *buffer, size_t size, const char *format, va_list args)
{
  int length = vsnprintf(buffer, size, format, args);
  /* vsnprintf returns the length the text needed, so "abc" in a 3-byte buffer gives 3 and false,
     because the terminator took the last byte. */
  return length >= 0 && (size_t)length < size;
}

bool qor_jorl_str_format(char *buffer, size_t size, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  bool fitted = qor_jorl_str_formatv(buffer, size, format, args);
  va_end(args);
  return fitted;
}

bool qor_jorl_ip_addr_to_str(char *buffer, size_t size, const struct in_addr *address)
{
  /* Clamped so that the cast to socklen_t cannot wrap a huge size. */
  if (size > (size_t)INT32_MAX)
    size = INT32_MAX;
  return inet_ntop(AF_INET, address, buffer, (socklen_t)size) != NULL;
}

bool qor_jorl_ether_addr_to_str(char *buffer, size_t size, const struct ether_addr *address)
{
  const unsigned char *b = address->ether_addr_octet;
  return qor_jorl_str_format(buffer, size, "%x:%x:%x:%x:%x:%x", b[0], b[1], b[2], b[3],
                             b[4], b[5]);
}
