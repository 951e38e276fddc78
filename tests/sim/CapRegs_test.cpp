#include "sim/CapRegs.h"

#include <gtest/gtest.h>

using namespace kelvrasim;

namespace {

// Bytes 0 to count-1 of the host's register view of the block.
std::vector<unsigned> hostBytes(const CapRegs& regs, unsigned count)
{
    std::vector<mapped_registers_data_t> items(count, mapped_registers_data_t{0, 0, 0});
    regs.mecReadMappedRegisters(0, items.data(), items.size());
    std::vector<unsigned> bytes;
    for (const mapped_registers_data_t& item : items)
        bytes.push_back(item.data);
    return bytes;
}

// checksum 0x11223344, 3 inputs, 2 outputs, multiplier 5, divider 4,
// flags -1, application id 0x10, revision 0x0102, chain length 42.
CapRegs makeRegs()
{
    return CapRegs("caps", 0x11223344, 3, 2, 5, 4, -1, 0x10, 0x0102, 42);
}

} // namespace

TEST(CapRegs, HostByteView)
{
    const CapRegs regs = makeRegs();
    // By hand from the layout: 1-2 chain length big-endian (0x002A), 3-4
    // revision little-endian with byte 4 ORed with the application id
    // (0x01 | 0x10), 5 flags (-1 cut to 8 bits), 6 divider, 7 multiplier,
    // 8 outputs, 9 inputs, 10-13 checksum low byte first, nothing else.
    const std::vector<unsigned> expected = {0x00, 0x00, 0x2A, 0x02, 0x11, 0xFF, 0x04, 0x05,
                                            0x02, 0x03, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00};
    EXPECT_EQ(expected, hostBytes(regs, 16));
    // The same bytes as little-endian single-word reads.
    EXPECT_EQ(0x022A0000u, regs.getMappedElement(0));
    EXPECT_EQ(0x0504FF11u, regs.getMappedElement(4));
    EXPECT_EQ(0x33440302u, regs.getMappedElement(8));
    EXPECT_EQ(0x00001122u, regs.getMappedElement(12));
    EXPECT_EQ(0u, regs.getMappedElement(14));
}

TEST(CapRegs, ChainLengthIsStoredWithItsBytesExchanged)
{
    struct Case {
        int chain;
        unsigned stored, byte1, byte2;
    };
    // By hand: stored = low byte in bits 8-15, high byte in bits 0-7; bits
    // above 15 are lost; the host sees the high byte at address 1.
    const Case cases[] = {{42, 0x2A00, 0x00, 0x2A}, {0x1234, 0x3412, 0x12, 0x34}, {0x12345, 0x4523, 0x23, 0x45},
                          {-1, 0xFFFF, 0xFF, 0xFF}};
    for (const Case& c : cases) {
        CapRegs regs("caps", 0, 0, 0, 0, 0, 0, 0, 0, c.chain);
        EXPECT_EQ(c.stored, regs.getMappedReg("CHAIN_LENGTH")->getData().toUInt64()) << c.chain;
        const std::vector<unsigned> bytes = hostBytes(regs, 3);
        EXPECT_EQ(c.byte1, bytes[1]) << c.chain;
        EXPECT_EQ(c.byte2, bytes[2]) << c.chain;
    }
    // The example of a chain of 42 with revision 0, read as one word.
    CapRegs plain("caps", 0, 0, 0, 0, 0, 0, 0, 0, 42);
    EXPECT_EQ(0x002A0000u, plain.getMappedElement(0));
}

TEST(CapRegs, WriteToTheSharedByteReachesBothRegistersAndSurvivesReset)
{
    CapRegs regs = makeRegs();
    regs.setMappedElement(4, 0xAB, 0x1);
    regs.reset();
    // Byte 4 is REVISION's upper byte and all of APPLICATION_ID.
    EXPECT_EQ(0xABu, regs.getMappedReg("APPLICATION_ID")->getData().toUInt64());
    EXPECT_EQ(0xAB02u, regs.getMappedReg("REVISION")->getData().toUInt64());
    EXPECT_EQ(0x02u, hostBytes(regs, 5)[3]);
    EXPECT_EQ(0xABu, hostBytes(regs, 5)[4]);
    EXPECT_FALSE(regs.runCycle());
}
