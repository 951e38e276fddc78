/*
 * Tests helpers that write text into a caller's buffer (an Ethernet address without leading zeros,
 * a dotted IPv4 address, printf-style formatting), each returning true only when the whole text
 * and its terminator fit in the given size.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>

#include "utils_internal.h"

namespace {

TEST(TextHelpers, EtherAddressWithoutLeadingZeros)
{
  struct ether_addr mac = {{0x00, 0x1b, 0x0a, 0xff, 0x00, 0x10}};
  // 14 characters written by hand: "0:1b:a:ff:0:10", plus the terminator.
  struct Case {
    size_t size;
    bool fits;
  } cases[] = {{15, true}, {64, true}, {14, false}, {1, false}};
  for (const Case &c : cases) {
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(qor_jorl_ether_addr_to_str(buffer, c.size, &mac), c.fits) << c.size;
    if (c.fits) {
      EXPECT_STREQ(buffer, "0:1b:a:ff:0:10");
    }
    // The buffer was prefilled with 'x', so a zero within the given size can only come from the
    // helper, even when it refused.
    EXPECT_EQ(buffer[strnlen(buffer, c.size)], 0) << "cut text still terminated";
  }
}

TEST(TextHelpers, IpAddressAndFormat)
{
  struct in_addr ip;
  ASSERT_EQ(inet_pton(AF_INET, "192.168.10.7", &ip), 1);
  char buffer[16];
  EXPECT_TRUE(qor_jorl_ip_addr_to_str(buffer, sizeof buffer, &ip));
  EXPECT_STREQ(buffer, "192.168.10.7");
  EXPECT_FALSE(qor_jorl_ip_addr_to_str(buffer, 8, &ip));

  EXPECT_TRUE(qor_jorl_str_format(buffer, 6, "%s%d", "ab", 123));  // 5 chars + NUL
  EXPECT_STREQ(buffer, "ab123");
  EXPECT_FALSE(qor_jorl_str_format(buffer, 5, "%s%d", "ab", 123));
}

}  // namespace
