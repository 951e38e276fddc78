#include "sim/links/TOEMappedMemory.h"

#include <gtest/gtest.h>

#include "../MessageCheck.h"
#include "NetBench.h"
#include "sim/links/TCP.h"
#include "sim/links/TOEHostInterface.h"

using namespace kelvrasim;
using netbench::Host;

namespace {

struct HostInterface : ::testing::Test {
    TCPSync engine{"toe", 0, 0};
    TOEMappedMemory& memory = engine.getHostInterface();
    Host host{engine};
    uint32_t base() const { return memory.getAddress(); }
    // 32-bit lane k of an entry: two lanes per entry.
    uint64_t lane(unsigned index, unsigned k) const { return memory.get(base() + 2 * index + k, false); }
    void setLane(unsigned index, unsigned k, uint64_t value, unsigned mask)
    {
        memory.set(base() + 2 * index + k, value, mask, false);
    }
};

} // namespace

TEST_F(HostInterface, StateChangesRaiseTheConnectionsEvent)
{
    // TcbState of connection 7 from CLOSED to LISTEN: bit 7 of entry 0 at
    // once; of connection 40: bit 8 of entry 2.
    host.write(toe::TCB_SELECT, 7);
    host.write(toe::TCB_STATE, uint64_t(toe::STATE_LISTEN) << 24);
    EXPECT_EQ(1u << 7, host.read(toe::INT_STATUS_LOW));
    host.write(toe::TCB_SELECT, 40);
    host.write(toe::TCB_STATE, uint64_t(toe::STATE_LISTEN) << 24);
    EXPECT_EQ(1u << 8, host.read(toe::INT_STATUS_HIGH));

    // Acknowledged, then the same value written again: no new event.
    host.write(toe::INT_TOGGLE_LOW, ~host.read(toe::INT_TOGGLE_LOW) & 0xFFFFFFFFu);
    EXPECT_EQ(0u, host.read(toe::INT_STATUS_LOW));
    host.write(toe::TCB_SELECT, 7);
    host.write(toe::TCB_STATE, uint64_t(toe::STATE_LISTEN) << 24);
    EXPECT_EQ(0u, host.read(toe::INT_STATUS_LOW));

    // The program side goes through the same rule: a change raises, an
    // unchanged value does not; connections beyond 63 have no event bit.
    memory.setBankedData(3, toe::TCB_STATE, Data(36, uint64_t(toe::STATE_ESTABLISHED) << 24));
    EXPECT_EQ(1u << 3, host.read(toe::INT_STATUS_LOW));
    memory.setEvent(3, false);
    memory.setBankedData(3, toe::TCB_STATE, Data(36, uint64_t(toe::STATE_ESTABLISHED) << 24));
    memory.setBankedData(100, toe::TCB_STATE, Data(36, 1ul << 24));
    EXPECT_EQ(0u, host.read(toe::INT_STATUS_LOW));
    EXPECT_EQ(1u << 8, host.read(toe::INT_STATUS_HIGH));
}

TEST_F(HostInterface, ToggleWritesAcknowledgeChangedBits)
{
    for (int c : {0, 5, 31, 32, 37, 63})
        memory.setEvent(c, true);
    // Inverting bit 5 of entry 3 acknowledges connection 37 only.
    host.write(toe::INT_TOGGLE_HIGH, 1u << 5);
    EXPECT_EQ((1u << 0) | (1u << 31), host.read(toe::INT_STATUS_HIGH));
    // Bits 0 and 31 of entry 3: connections 32 and 63.
    host.write(toe::INT_TOGGLE_HIGH, (1u << 5) | 1u | (1u << 31));
    EXPECT_EQ(0u, host.read(toe::INT_STATUS_HIGH));
    // An unchanged toggle value acknowledges nothing.
    host.write(toe::INT_TOGGLE_LOW, 0);
    EXPECT_EQ((1u << 0) | (1u << 5) | (1u << 31), host.read(toe::INT_STATUS_LOW));
    // 32-bit writes store the bytes and acknowledge nothing.
    setLane(toe::INT_TOGGLE_LOW, 0, 0xFFFFFFFF, 0x3);
    EXPECT_EQ(0xFFFFu, host.read(toe::INT_TOGGLE_LOW));
    EXPECT_EQ((1u << 0) | (1u << 5) | (1u << 31), host.read(toe::INT_STATUS_LOW));
    // The complement of the toggle word clears all 32 events it covers.
    host.write(toe::INT_TOGGLE_LOW, ~host.read(toe::INT_TOGGLE_LOW) & 0xFFFFFFFFu);
    EXPECT_EQ(0u, host.read(toe::INT_STATUS_LOW));
    // setData acknowledges as a wide host write does.
    memory.setEvent(2, true);
    memory.setData(toe::INT_TOGGLE_LOW, Data(36, host.read(toe::INT_TOGGLE_LOW) ^ 4u));
    EXPECT_EQ(0u, host.read(toe::INT_STATUS_LOW));
}

TEST_F(HostInterface, PerConnectionWindowsFollowTheirSelectors)
{
    // Control-block window: selected by entry 2372; banks start zeroed.
    for (unsigned c : {5u, 6u}) {
        host.write(toe::TCB_SELECT, c);
        EXPECT_EQ(0u, host.read(2452));
        host.write(2452, 0x100 + c);
    }
    host.write(toe::TCB_SELECT, 5);
    EXPECT_EQ(0x105u, host.read(2452));
    EXPECT_EQ(0x105u, memory.getBankedData(5, 2452).toUInt64());
    host.write(toe::TCB_SELECT, 6);
    EXPECT_EQ(0x106u, host.read(2452));
    // The entries around the window and the selectors are not banked.
    host.write(2428, 0x11);
    host.write(2568, 0x22);
    host.write(toe::TCB_SELECT, 5);
    EXPECT_EQ(0x11u, host.read(2428));
    EXPECT_EQ(0x22u, host.read(2568));

    // Receive and transmit windows: selected by entry 4612 as a signed
    // number; 0x80000000 (negative) leaves them unbanked.
    for (unsigned index : {4360u, 4364u, 4616u, 4620u}) {
        SCOPED_TRACE(index);
        host.write(toe::TX_WINDOW_SELECT, 0x80000000u);
        host.write(index, 0xAA);
        EXPECT_EQ(-1, memory.bankSelect(index));
        host.write(toe::TX_WINDOW_SELECT, 2);
        EXPECT_EQ(2, memory.bankSelect(index));
        EXPECT_EQ(0u, host.read(index));
        host.write(index, 0xBB);
        host.write(toe::TX_WINDOW_SELECT, 0x80000000u);
        EXPECT_EQ(0xAAu, host.read(index));
    }
    EXPECT_EQ(-1, memory.bankSelect(4356));
    EXPECT_EQ(-1, memory.bankSelect(toe::TX_WINDOW_SELECT));
}

TEST_F(HostInterface, LanesRangesAndMisuse)
{
    // 36-bit entries: 32-bit lane 0 holds bits 0-31, lane 1 bits 32-35.
    host.write(1500, 0xF12345678ull);
    EXPECT_EQ(0x12345678u, lane(1500, 0));
    EXPECT_EQ(0xFu, lane(1500, 1));
    setLane(1500, 0, 0xAABBCCDD, 0x5);  // bytes 0 and 2
    EXPECT_EQ(0xF12BB56DDull, host.read(1500));
    setLane(1500, 1, 0x3, 0x1);
    EXPECT_EQ(0x312BB56DDull, host.read(1500));
    // Outside the memory: reads 0, writes ignored.
    EXPECT_EQ(0u, memory.get(base() - 1, true));
    EXPECT_EQ(0u, memory.get(base() + toe::DEPTH, true));
    EXPECT_EQ(0u, memory.get(base() + 2 * toe::DEPTH, false));
    memory.set(base() + toe::DEPTH, 1, 0xF, true);

    TCPSync other("other", 0, 0);
    TOEMappedMemory& unaddressed = other.getHostInterface();
    const MessageCase cases[] = {
        {"read without address", [&] { unaddressed.get(0, true); }, "attempt to read mapped memory with no address"},
        {"write without address", [&] { unaddressed.set(0, 0, 0xF, true); },
         "attempt to set mapped memory with no address"},
        {"getData past the depth", [&] { memory.getData(toe::DEPTH); },
         "Tried to access out-range mapped memory element 16384"},
        {"setData past the depth", [&] { memory.setData(toe::DEPTH + 5, Data(36)); },
         "Tried to access out-range mapped memory element 16389"},
        {"setData of another width", [&] { memory.setData(1500, Data(32)); },
         "Tried to set a mapped memory entry with a differently sized value."},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

// The host span: two 32-bit lanes per entry, or one 36-bit lane, from the
// base; the last address of each reads the last entry's top lane, filled
// with ones here. Without an address, every address.
TEST_F(HostInterface, HostSpanCoversEveryLane)
{
    host.write(toe::DEPTH - 1, 0xFFFFFFFFFull);
    struct Case { bool wide; uint32_t last; uint64_t topLane; };
    const Case cases[] = {
        {false, base() + 2 * toe::DEPTH - 1, 0xF},           // bits 32-35
        {true, base() + toe::DEPTH - 1, 0xFFFFFFFFFull},     // bits 0-35
    };
    for (const Case& c : cases) {
        uint32_t first = 0, last = 0;
        ASSERT_TRUE(memory.getHostSpan(c.wide, first, last)) << c.wide;
        EXPECT_EQ(base(), first);
        EXPECT_EQ(c.last, last);
        EXPECT_EQ(c.topLane, memory.get(last, c.wide));
        EXPECT_EQ(0u, memory.get(last + 1, c.wide));
    }
    TCPSync other("other", 0, 0);
    uint32_t first = 1, last = 0;
    EXPECT_TRUE(other.getHostInterface().getHostSpan(true, first, last));
    EXPECT_EQ(0u, first);
    EXPECT_EQ(0xFFFFFFFFu, last);
}

TEST_F(HostInterface, ResetPresetsTheIdentityAndKeepsOtherBits)
{
    host.write(toe::CORE_ID, 0xF0000ABCDull);
    host.write(toe::LOCAL_IP, 0xC0000201);
    host.write(toe::LOCAL_MAC_LSB, 0xAFFFFFF);
    host.write(toe::LOCAL_MAC_MSB, 0x1000001);
    host.write(2000, 0x1234);
    engine.reset();
    // Core type 18 in bits 24-31, major version 10 in bits 16-23; bits 0-15
    // and 32-35 kept; the addresses cleared but for their upper bits.
    EXPECT_EQ(0xF120AABCDull, host.read(toe::CORE_ID));
    EXPECT_EQ(0u, host.read(toe::LOCAL_IP));
    EXPECT_EQ(0xA000000u, host.read(toe::LOCAL_MAC_LSB));
    EXPECT_EQ(0x1000000u, host.read(toe::LOCAL_MAC_MSB));
    EXPECT_EQ(0x1234u, host.read(2000));
}
