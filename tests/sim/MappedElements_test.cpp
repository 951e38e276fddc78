#include "sim/MappedElements.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;

namespace {

// Counts the notifications it hears.
struct CountingObserver : MappedElementObserver {
    int heard = 0;
    int addressed = 0;
    void mappedElementChanged(MappedElement*) override { ++heard; }
    void mappedElementAddressed(MappedElement*) override { ++addressed; }
};

// Whether a host access at address does anything to element: a read of
// non-zero bits (the caller fills the element with ones) or a write, with no
// byte enabled, that reaches it and notifies.
bool actsAt(MappedElement& element, uint32_t address, bool wide)
{
    CountingObserver observer;
    observer.AttachMappedElement(&element);
    const bool read = element.get(address, wide) != 0;
    element.set(address, ~uint64_t(0), 0, wide);
    return read || observer.heard != 0;
}

// Checks the element's host span against probes of every address from
// 16 before its address to 16 past its extent (clipped to 32 bits): the
// span must be exactly the probed addresses where an access acts.
void expectSpanMatchesProbes(MappedElement& element, uint64_t extent, bool wide)
{
    const int64_t base = element.getAddress();
    const int64_t from = std::max<int64_t>(0, base - 16);
    const int64_t to = std::min<int64_t>(0xFFFFFFFFll, base + int64_t(extent) + 16);
    int64_t first = -1, last = -1;
    for (int64_t a = from; a <= to; ++a)
        if (actsAt(element, uint32_t(a), wide)) {
            if (first < 0)
                first = a;
            // The probed addresses form one run.
            EXPECT_TRUE(last < 0 || last == a - 1) << "gap before " << a;
            last = a;
        }
    uint32_t spanFirst = 0, spanLast = 0;
    const bool any = element.getHostSpan(wide, spanFirst, spanLast);
    EXPECT_EQ(first >= 0, any);
    if (any && first >= 0) {
        EXPECT_EQ(first, int64_t(spanFirst));
        EXPECT_EQ(last, int64_t(spanLast));
    }
}

} // namespace

// Host reads of a register: byte k of the value sits at address A + k, and
// lane i of the read word is the byte at (read address + i). Expected words
// are assembled by hand from that layout.
TEST(MappedRegister, ReadPlacesLittleEndianBytesInLanes)
{
    struct Case { unsigned width; uint64_t value; uint32_t at; uint32_t read; uint64_t expected; };
    const Case cases[] = {
        {16, 0xBEEF, 3, 0, 0xEF000000},   // low byte in lane 3
        {16, 0xBEEF, 3, 1, 0xBEEF0000},
        {16, 0xBEEF, 3, 3, 0x0000BEEF},
        {16, 0xBEEF, 3, 4, 0x000000BE},   // high byte in lane 0
        {16, 0xBEEF, 3, 5, 0},            // past the last byte
        {1, 1, 64, 61, 0x01000000},
        {40, 0x123456789A, 8, 8, 0x3456789A},
        {40, 0x123456789A, 8, 12, 0x12},
        {20, 0xFFFFF, 0, 0, 0x000FFFFF}, // top byte holds 4 bits only
    };
    for (const Case& c : cases) {
        MappedRegister reg(Data(c.width, c.value));
        reg.assignAddress(c.at);
        EXPECT_EQ(c.expected, reg.get(c.read, false)) << c.width << "@" << c.at << " read " << c.read;
        EXPECT_EQ(c.expected, reg.get(c.read, true)) << "wide flag ignored";
    }
}

// Host writes store the enabled lanes' bytes; the notification follows any
// write whose window meets the register. Expected values by hand.
TEST(MappedRegister, WriteStoresEnabledBytesAndNotifies)
{
    struct Case { unsigned width; uint64_t initial; uint32_t write; uint64_t value; uint32_t mask;
                  uint64_t expected; int notified; };
    const Case cases[] = {
        {1, 0, 64, 0xFF, 0x1, 1, 1},
        {1, 1, 64, 0xFE, 0x1, 0, 1},
        {16, 0x0000, 62, 0xAABBCCDD, 0xF, 0xAABB, 1},   // lanes 2,3 are bytes 0,1
        {16, 0x1234, 64, 0xAABBCCDD, 0x2, 0xCC34, 1},   // only byte 1
        {16, 0x1234, 64, 0xFFFFFFFF, 0x0, 0x1234, 1},   // nothing enabled, still heard
        {16, 0x1234, 66, 0xFFFFFFFF, 0xF, 0x1234, 0},   // window past the register
        {16, 0x1234, 60, 0xFFFFFFFF, 0xF, 0x1234, 0},   // window before it
        {20, 0, 64, 0xFFFFFFFF, 0xF, 0xFFFFF, 1},       // bits above the width dropped
        {16, 0, 64, 0xFFFF00000000ull, 0xF0, 0, 1},     // high value and mask bits ignored
    };
    for (const Case& c : cases) {
        MappedRegister reg(Data(c.width, c.initial));
        reg.assignAddress(64);
        CountingObserver observer;
        observer.AttachMappedElement(&reg);
        reg.set(c.write, c.value, c.mask, false);
        EXPECT_EQ(c.expected, reg.getData().toUInt64()) << "write at " << c.write;
        EXPECT_EQ(c.notified, observer.heard) << "write at " << c.write;
    }
}

TEST(MappedRegister, ProgramSideAccessKeepsWidthAndIsSilent)
{
    MappedRegister reg(Data(8, 5));
    CountingObserver observer;
    observer.AttachMappedElement(&reg);
    reg.setData(Data(8, 200));
    EXPECT_EQ(200u, reg.getData().toUInt64());
    EXPECT_THROW(reg.setData(Data(7, 1)), SimException);
    EXPECT_EQ(200u, reg.getData().toUInt64());
    EXPECT_EQ(0, observer.heard);
    EXPECT_EQ(1u, reg.getByteSize());
    EXPECT_EQ(2u, MappedRegister(Data(9)).getByteSize());
}

// An integer written program-side keeps its low `width` bits (value mod
// 2^width; above 64 bits the word's high bits are 0), whatever the
// register held: every case starts from all ones.
TEST(MappedRegister, IntegerWriteKeepsTheLowBitsOfTheWidth)
{
    struct Case { unsigned width; uint64_t value; uint64_t low; };
    const Case cases[] = {
        {1, 2, 0},
        {3, 0x11, 1},
        {8, 0x1FF, 0xFF},
        {10, uint64_t(-5), 1019},  // 2^10 - 5
        {48, ~uint64_t(0), 0xFFFFFFFFFFFFull},
        {62, uint64_t(1) << 62, 0},
        {64, ~uint64_t(0), ~uint64_t(0)},
        {100, 0x8000000000000001ull, 0x8000000000000001ull},
    };
    for (const Case& c : cases) {
        MappedRegister reg(~Data(c.width));
        CountingObserver observer;
        observer.AttachMappedElement(&reg);
        reg.setValue(c.value);
        EXPECT_EQ(c.width, reg.getData().size());
        EXPECT_EQ(c.low, reg.getData().toUInt64()) << "width " << c.width;
        EXPECT_EQ(0u, reg.getData().get_bits(64, 64)) << "width " << c.width;
        EXPECT_EQ(0, observer.heard);
    }
}

// A 36-bit memory at 0x100: in 36-bit lanes one address per entry, in
// 32-bit lanes two (bits 0-31, then 32-35). Expected lanes by hand.
TEST(MappedMemory, LaneWidthDecidesAddressing)
{
    MappedMemory mem(36, 2);
    mem.assignAddress(0x100);
    mem.setData(0, Data(36, 0xABCDEF012ull));
    mem.setData(1, Data(36, 0x876543210ull));
    struct Case { uint32_t address; bool wide; uint64_t expected; };
    const Case cases[] = {
        {0x100, true, 0xABCDEF012ull}, {0x101, true, 0x876543210ull}, {0x102, true, 0},
        {0x100, false, 0xBCDEF012}, {0x101, false, 0xA}, {0x102, false, 0x76543210},
        {0x103, false, 0x8}, {0x104, false, 0}, {0xFF, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, mem.get(c.address, c.wide)) << std::hex << c.address << " wide " << c.wide;
}

TEST(MappedMemory, WidthsAboveOneLane)
{
    // 64-bit entries take two addresses in either mode: bits 0-31 / 32-63 or
    // bits 0-35 / 36-63.
    MappedMemory mem(64, 1);
    mem.assignAddress(0);
    mem.setData(0, Data(64, 0xFEDCBA9876543210ull));
    EXPECT_EQ(0x76543210u, mem.get(0, false));
    EXPECT_EQ(0xFEDCBA98u, mem.get(1, false));
    EXPECT_EQ(0xFEDCBA9876543210ull & 0xFFFFFFFFFull, mem.get(0, true));
    EXPECT_EQ(0xFEDCBA9876543210ull >> 36, mem.get(1, true));
    EXPECT_EQ(0u, mem.get(2, true));
}

TEST(MappedMemory, HostWrites)
{
    MappedMemory mem(64, 2);
    mem.assignAddress(10);
    CountingObserver observer;
    observer.AttachMappedElement(&mem);

    // Wide: the whole 36-bit lane, mask ignored; upper lane bits 36-63.
    mem.set(10, 0xFFFFFFFFFFFFull, 0, true);
    EXPECT_EQ(0xFFFFFFFFFull, mem.getData(0).toUInt64());
    mem.set(13, 0x1234567, 0, true);  // entry 1, lane 1: bits 36-63
    EXPECT_EQ(0x1234567ull << 36, mem.getData(1).toUInt64());

    // Narrow: only the enabled bytes 0 and 2 of lane 1 (bits 32-63) of
    // entry 0; bits 32-35 of the wide write are overwritten by byte 0.
    mem.set(11, 0xAABBCCDD, 0x5, false);
    EXPECT_EQ(0x00BB00DDFFFFFFFFull, mem.getData(0).toUInt64());

    mem.set(11, 0xFFFFFFFF, 0, false);  // mask 0: no byte, still heard
    EXPECT_EQ(0x00BB00DDFFFFFFFFull, mem.getData(0).toUInt64());
    EXPECT_EQ(4, observer.heard);

    mem.set(14, 1, 0xF, false);  // past the end: not stored, not heard
    EXPECT_EQ(4, observer.heard);
}

TEST(MappedMemory, EdgeOfDepth)
{
    MappedMemory mem(32, 512);
    const uint32_t base = 0x1000;
    mem.assignAddress(base);
    CountingObserver observer;
    observer.AttachMappedElement(&mem);
    mem.set(base + 511, 7, 0xF, false);
    EXPECT_EQ(7u, mem.get(base + 511, false));
    mem.set(base + 512, 7, 0xF, false);
    EXPECT_EQ(0u, mem.get(base + 512, false));
    EXPECT_EQ(1, observer.heard);
}

// The span a register or memory gives must be exactly where its own get and
// set act, found by probing; near address 0 and the top of the address space
// it is clipped. Widths 0 and depth 0 give no span at their edges.
TEST(MappedElement, HostSpanIsWhereAccessesAct)
{
    struct RegCase { unsigned width; uint32_t at; };
    const RegCase regs[] = {
        {0, 0}, {0, 1}, {0, 100}, {1, 0}, {8, 2}, {9, 100}, {32, 64}, {40, 0xFFFFFFF0u}, {64, 0xFFFFFFFEu},
    };
    for (const RegCase& c : regs) {
        SCOPED_TRACE(testing::Message() << "register of " << c.width << " bits at " << c.at);
        MappedRegister reg(c.width ? ~Data(c.width) : Data(0));
        reg.assignAddress(c.at);
        for (bool wide : {false, true})
            expectSpanMatchesProbes(reg, reg.getByteSize(), wide);
    }

    struct MemCase { unsigned width; unsigned depth; uint32_t at; };
    const MemCase mems[] = {
        {32, 3, 0}, {36, 2, 50}, {72, 2, 50}, {64, 1, 7}, {8, 0, 50}, {33, 4, 0xFFFFFFF8u},
    };
    for (const MemCase& c : mems) {
        SCOPED_TRACE(testing::Message() << "memory " << c.width << "x" << c.depth << " at " << c.at);
        MappedMemory mem(c.width, c.depth);
        for (unsigned i = 0; i < c.depth; ++i)
            mem.setData(i, ~Data(c.width));
        mem.assignAddress(c.at);
        // 32-bit lanes take at least as many addresses as 36-bit ones.
        for (bool wide : {false, true})
            expectSpanMatchesProbes(mem, uint64_t(mem.getLanesPerEntry(false)) * c.depth, wide);
    }

    // Without an address an element spans everything: every access fails.
    MappedRegister reg(Data(8));
    MappedMemory mem(8, 1);
    for (MappedElement* element : {static_cast<MappedElement*>(&reg), static_cast<MappedElement*>(&mem)}) {
        uint32_t first = 1, last = 0;
        EXPECT_TRUE(element->getHostSpan(false, first, last));
        EXPECT_EQ(0u, first);
        EXPECT_EQ(0xFFFFFFFFu, last);
    }
}

TEST(MappedElement, AddressIsAssignedOnce)
{
    MappedRegister reg(Data(8));
    EXPECT_FALSE(reg.hasAddress());
    CountingObserver observer;
    observer.AttachMappedElement(&reg);
    reg.assignAddress(MappedElement::NO_ADDRESS);  // still none
    EXPECT_FALSE(reg.hasAddress());
    EXPECT_EQ(0, observer.addressed);
    reg.assignAddress(5);
    EXPECT_EQ(5u, reg.getAddress());
    EXPECT_EQ(1, observer.addressed);  // told once the address is set
    EXPECT_THROW(reg.assignAddress(5), SimException);
    EXPECT_EQ(5u, reg.getAddress());
    EXPECT_EQ(1, observer.addressed);
}

TEST(MappedElementObserver, LinksBothWaysAndUnlinksOnDestruction)
{
    MappedRegister reg(Data(8));
    reg.assignAddress(0);
    CountingObserver twice;
    twice.AttachMappedElement(&reg);
    twice.AttachMappedElement(&reg);
    reg.set(0, 1, 1, false);
    EXPECT_EQ(2, twice.heard);  // two links, two notifications
    twice.DetachMappedElement(&reg);
    reg.set(0, 1, 1, false);
    EXPECT_EQ(2, twice.heard);

    {
        CountingObserver shortLived;
        shortLived.AttachMappedElement(&reg);
    }
    reg.set(0, 1, 1, false);  // must not reach the dead observer

    CountingObserver survivor;
    {
        MappedMemory mem(8, 1);
        survivor.AttachMappedElement(&mem);
    }
    // survivor's destructor must not touch the dead memory (checked under
    // sanitizers and by not crashing).
}

// Every failure text of the element classes, verbatim.
TEST(MappedElements, FailureMessages)
{
    MappedRegister noAddressReg(Data(8));
    MappedMemory noAddressMem(8, 4);
    MappedRegister reg(Data(16));
    MappedMemory mem(16, 4);
    const MessageCase cases[] = {
        {"register read", [&] { noAddressReg.get(7, false); },
         "Attempt to read mapped register with no address (target address 7)"},
        {"register write", [&] { noAddressReg.set(9, 0, 0xF, false); },
         "Attempt to set mapped register with no address (target address 9)"},
        {"memory read", [&] { noAddressMem.get(0, true); }, "attempt to read mapped memory with no address"},
        {"memory write", [&] { noAddressMem.set(0, 0, 0, false); }, "attempt to set mapped memory with no address"},
        {"register width", [&] { reg.setData(Data(15)); },
         "Tried to set a mapped register of size 16 with a value of size 15."},
        {"memory index read", [&] { mem.getData(4); }, "Tried to access out-range mapped memory element 4"},
        {"memory index write", [&] { mem.setData(4, Data(16)); }, "Tried to access out-range mapped memory element 4"},
        {"memory width", [&] { mem.setData(0, Data(17)); },
         "Tried to set a mapped memory entry with a differently sized value."},
        {"second address", [&] { reg.assignAddress(3); reg.assignAddress(4); },
         "attempt to set mapped element address 4 but it already has address 3"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}
