#include "sim/ManagerBlock.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "sim/ManagerBlockSync.h"
#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;

namespace {

// A block that counts its hook calls and the host writes it hears.
struct TestBlock : ManagerBlock {
    explicit TestBlock(const std::string& name = "blk") : ManagerBlock(name) {}
    void reset() override {}
    void beforeReadMappedRegister() const override { ++hooks; }
    void mappedElementChanged(MappedElement*) override { ++changes; }
    mutable int hooks = 0;
    int changes = 0;
};

// A memory kind that fails with an exception outside the boost family.
struct ForeignFailingMemory : AbstractMappedMemory {
    ForeignFailingMemory() : AbstractMappedMemory(8, 1) {}
    uint64_t get(uint32_t, bool) const override { throw std::logic_error("foreign"); }
    void set(uint32_t, uint64_t, uint, bool) override { throw std::logic_error("foreign"); }
    const Data& getData(uint) const override { throw std::logic_error("foreign"); }
    void setData(uint, Data) override {}
};

std::vector<mapped_registers_data_t> registerItems(std::size_t n)
{
    return std::vector<mapped_registers_data_t>(n, mapped_registers_data_t{0, 0, 0});
}

// A memory that counts the host accesses offered to it.
struct CallCountingMemory : MappedMemory {
    CallCountingMemory() : MappedMemory(32, 2) {}
    uint64_t get(uint32_t address, bool wide) const override
    {
        ++calls;
        return MappedMemory::get(address, wide);
    }
    void set(uint32_t address, uint64_t value, uint mask, bool wide) override
    {
        ++calls;
        MappedMemory::set(address, value, mask, wide);
    }
    mutable int calls = 0;
};

// A block that records which elements heard host writes, in order.
struct OrderBlock : ManagerBlock {
    OrderBlock() : ManagerBlock("order") {}
    void reset() override {}
    void mappedElementChanged(MappedElement* element) override { heard.push_back(element); }
    std::vector<MappedElement*> heard;
};

// Counts the host writes of every element it watches.
struct WriteCounter : MappedElementObserver {
    void mappedElementChanged(MappedElement*) override { ++heard; }
    int heard = 0;
};

// A word of width bits with random contents (width 0: not a number).
Data randomData(std::mt19937& random, unsigned width)
{
    if (width == 0)
        return Data(0);
    Data word(width);
    for (unsigned at = 0; at < width; at += 32)
        word.set_bits(int(at), int(std::min(32u, width - at)), random());
    return word;
}

} // namespace

// The records are the wire format shared with the host runtime: data byte in
// bits 0-7 and valid in bit 8; memory data in bits 0-35.
TEST(MappedData, BitLayout)
{
    mapped_registers_data_t reg{0xA5, 1, 0};
    uint32_t regBits;
    std::memcpy(&regBits, &reg, sizeof regBits);
    EXPECT_EQ(0x1A5u, regBits);
    mapped_memories_data_t mem{0xFFFFFFFFFull, 0};
    uint64_t memBits;
    std::memcpy(&memBits, &mem, sizeof memBits);
    EXPECT_EQ((uint64_t(1) << 36) - 1, memBits);
}

TEST(ManagerBlock, RegistryByName)
{
    TestBlock blk;
    MappedRegisterPtr reg = blk.registerMappedRegister("x", Data(8, 3));
    EXPECT_THROW(blk.registerMappedRegister("x", Data(8)), SimException);
    MappedMemoryPtr mem = blk.registerMappedMemory("x", 32, 4);  // separate map
    EXPECT_THROW(blk.registerMappedMemory("x", 8, 1), SimException);
    EXPECT_THROW(blk.registerMappedMemory("x", AbstractMappedMemoryPtr(new MappedMemory(8, 1))), SimException);

    EXPECT_EQ(reg, blk.getMappedReg("x"));
    EXPECT_EQ(1, blk.hooks);
    EXPECT_FALSE(blk.getMappedReg("y"));
    EXPECT_EQ(2, blk.hooks);  // called whether found or not
    EXPECT_EQ(mem, blk.getMappedMem("x"));
    EXPECT_FALSE(blk.getMappedMem("y"));
    EXPECT_EQ(2, blk.hooks);

    EXPECT_FALSE(blk.assignAddressToMappedRegister(1, "y"));
    EXPECT_TRUE(blk.assignAddressToMappedRegister(70, "x"));
    EXPECT_EQ(70u, reg->getAddress());
    EXPECT_TRUE(blk.assignAddressToMappedMemory(5, "x"));
    EXPECT_EQ(5u, mem->getAddress());
    EXPECT_THROW(blk.assignAddressToMappedMemory(6, "x"), SimException);

    // The block observes what it registered.
    reg->set(70, 1, 1, false);
    mem->set(5, 1, 1, false);
    EXPECT_EQ(2, blk.changes);
}

// Answers of all elements combine by OR: two registers on one byte, a
// register and a memory at one address. Values by hand.
TEST(ManagerBlock, SingleWordAccessCombinesByOr)
{
    TestBlock blk;
    blk.registerMappedRegister("a", Data(8, 0x0F));
    blk.registerMappedRegister("b", Data(8, 0x30));
    blk.registerMappedRegister("c", Data(16, 0xABCD));
    blk.registerMappedMemory("m", 32, 2)->setData(1, Data(32, 0x01000000));
    blk.assignAddressToMappedRegister(64, "a");
    blk.assignAddressToMappedRegister(64, "b");
    blk.assignAddressToMappedRegister(66, "c");
    blk.assignAddressToMappedMemory(63, "m");

    EXPECT_EQ(0xABCD003Fu | 0x01000000u, blk.getMappedElement(64));
    EXPECT_EQ(1, blk.hooks);

    blk.setMappedElement(64, 0x11223344, 0x9);  // lane 0 and lane 3
    EXPECT_EQ(0x44u, blk.getMappedReg("a")->getData().toUInt64());
    EXPECT_EQ(0x44u, blk.getMappedReg("b")->getData().toUInt64());
    EXPECT_EQ(0x11CDu, blk.getMappedReg("c")->getData().toUInt64());
    EXPECT_EQ(0x11000044u, blk.getMappedMem("m")->getData(1).toUInt64());

    TestBlock empty("none");
    EXPECT_EQ(0u, empty.getMappedElement(64));
    empty.setMappedElement(64, 1, 0xF);
}

TEST(ManagerBlock, RegisterBlockRead)
{
    TestBlock blk;
    blk.registerMappedRegister("w", Data(40, 0x5544332211ull));
    blk.assignAddressToMappedRegister(64, "w");

    auto none = registerItems(1);
    none[0].data = 0x80;
    blk.mecReadMappedRegisters(64, none.data(), 0);
    EXPECT_EQ(1, blk.hooks);  // hook even for no items
    EXPECT_EQ(0x80u, none[0].data);

    // Item k is the byte at 64 + k; bytes are ORed into the data field and
    // the valid flag and reserved bits are left alone.
    auto items = registerItems(6);
    items[1].data = 0x80;
    items[2].valid = 1;
    items[3].reserved = 5;
    blk.mecReadMappedRegisters(64, items.data(), 6);
    const unsigned expected[] = {0x11, 0xA2, 0x33, 0x44, 0x55, 0x00};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(expected[k], items[k].data) << k;
    EXPECT_EQ(1u, items[2].valid);
    EXPECT_EQ(5u, items[3].reserved);
    EXPECT_EQ(0u, items[5].valid);
    EXPECT_EQ(2, blk.hooks);
}

TEST(ManagerBlock, RegisterBlockWrite)
{
    TestBlock blk;
    MappedRegisterPtr reg = blk.registerMappedRegister("w", Data(40, 0xFFFFFFFFFFull));
    blk.assignAddressToMappedRegister(64, "w");

    // Items 0..4 at 64..68: valid bytes are stored, a valid 0 included.
    auto items = registerItems(5);
    items[0] = {0x00, 1, 0};
    items[1] = {0x12, 0, 0};  // not valid: byte kept
    items[2] = {0x34, 1, 0};
    items[4] = {0x56, 1, 0};
    blk.mecWriteMappedRegisters(64, items.data(), 5);
    EXPECT_EQ(0x56FF34FF00ull, reg->getData().toUInt64());
    EXPECT_EQ(2, blk.changes);  // one set per group of four items

    // A lone invalid item changes nothing but is still heard.
    auto one = registerItems(1);
    one[0] = {0x99, 0, 0};
    blk.mecWriteMappedRegisters(66, one.data(), 1);
    EXPECT_EQ(0x56FF34FF00ull, reg->getData().toUInt64());
    EXPECT_EQ(3, blk.changes);
}

// A 64-bit memory in 36-bit lanes: two items per entry, bits 0-35 then
// 36-63. Values by hand.
TEST(ManagerBlock, MemoryBlockTransfers)
{
    TestBlock blk;
    AbstractMappedMemoryPtr mem = blk.registerMappedMemory("m", 64, 2);
    blk.assignAddressToMappedMemory(100, "m");
    mem->setData(0, Data(64, 0x123456789ABCDEF0ull));

    std::vector<mapped_memories_data_t> items(3, mapped_memories_data_t{0, 0});
    items[2].unused = 7;
    blk.mecReadMappedMemories(100, items.data(), 3);
    EXPECT_EQ(0x9ABCDEF0ull, items[0].data & 0xFFFFFFFFull);
    EXPECT_EQ(0x89ABCDEF0ull, items[0].data);
    EXPECT_EQ(0x1234567ull, items[1].data);
    EXPECT_EQ(0u, items[2].data);
    EXPECT_EQ(7u, items[2].unused);
    EXPECT_EQ(0, blk.hooks);

    std::vector<mapped_memories_data_t> write = {{0xFFFFFFFFFull, 0}, {0xABCDEF1ull, 0}};
    blk.mecWriteMappedMemories(102, write.data(), 2);
    EXPECT_EQ((0xABCDEF1ull << 36) | 0xFFFFFFFFFull, mem->getData(1).toUInt64());
    EXPECT_EQ(2, blk.changes);
}

// An element without an address fails every access of its kind, and the
// block names the element and itself on the exception.
TEST(ManagerBlock, FailingElementGetsContext)
{
    struct Case { const char* what; bool memory; std::function<void(TestBlock&)> access; };
    const Case cases[] = {
        {"get", false, [](TestBlock& b) { b.getMappedElement(0); }},
        {"set", false, [](TestBlock& b) { b.setMappedElement(0, 0, 0); }},
        {"reg read", false, [](TestBlock& b) { auto i = registerItems(1); b.mecReadMappedRegisters(0, i.data(), 1); }},
        {"reg write", false, [](TestBlock& b) { auto i = registerItems(1); b.mecWriteMappedRegisters(0, i.data(), 1); }},
        {"mem get", true, [](TestBlock& b) { b.getMappedElement(0); }},
        {"mem read", true, [](TestBlock& b) { mapped_memories_data_t i{0, 0}; b.mecReadMappedMemories(0, &i, 1); }},
        {"mem write", true, [](TestBlock& b) { mapped_memories_data_t i{0, 0}; b.mecWriteMappedMemories(0, &i, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestBlock blk("core");
        if (c.memory)
            blk.registerMappedMemory("lost", 8, 1);
        else
            blk.registerMappedRegister("lost", Data(8));
        try {
            c.access(blk);
            ADD_FAILURE() << "no exception";
        } catch (const SimException& e) {
            const std::string* info = boost::get_error_info<mapped_element_info>(e);
            ASSERT_TRUE(info);
            EXPECT_EQ(std::string("Error working with mapped ") + (c.memory ? "memory" : "register")
                          + " lost on block named core",
                      *info);
        }
    }

    // A memory without an address does not disturb register transfers.
    TestBlock blk;
    blk.registerMappedMemory("lost", 8, 1);
    auto items = registerItems(4);
    EXPECT_NO_THROW(blk.mecReadMappedRegisters(0, items.data(), 4));

    // Exceptions of other kinds pass through unchanged.
    TestBlock foreign;
    foreign.registerMappedMemory("f", AbstractMappedMemoryPtr(new ForeignFailingMemory));
    EXPECT_THROW(foreign.getMappedElement(0), std::logic_error);
}

// Elements registered and addresses assigned after a first access, through
// the block or on the element itself, take part in the next one. Registers
// a (16 bits) at 64, b (16 bits) at 66, c (8 bits) at 68 sit side by side;
// words and bytes by hand from the little-endian layout.
TEST(ManagerBlock, LateElementsAndAddressesAreFound)
{
    TestBlock blk;
    MappedRegisterPtr a = blk.registerMappedRegister("a", Data(16, 0x2211));
    blk.assignAddressToMappedRegister(64, "a");
    EXPECT_EQ(0x2211u, blk.getMappedElement(64));

    MappedRegisterPtr b = blk.registerMappedRegister("b", Data(16, 0x4433));
    EXPECT_THROW(blk.getMappedElement(64), SimException);  // b has no address yet
    blk.assignAddressToMappedRegister(66, "b");
    EXPECT_EQ(0x44332211u, blk.getMappedElement(64));

    MappedRegisterPtr c = blk.registerMappedRegister("c", Data(8, 0x55));
    c->assignAddress(68);
    EXPECT_EQ(0x55443322u, blk.getMappedElement(65));
    auto bytes = registerItems(6);
    blk.mecReadMappedRegisters(64, bytes.data(), 6);
    const unsigned expected[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x00};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(expected[k], bytes[k].data) << k;

    // One word over three registers: lane 0 is a's high byte, lanes 1-2
    // are b, lane 3 is c.
    blk.setMappedElement(65, 0xDDCCBBAA, 0xF);
    EXPECT_EQ(0xAA11u, a->getData().toUInt64());
    EXPECT_EQ(0xCCBBu, b->getData().toUInt64());
    EXPECT_EQ(0xDDu, c->getData().toUInt64());
    EXPECT_EQ(3, blk.changes);  // each register heard the write once

    // A memory of 72-bit entries at 10 added late: three 32-bit lanes per
    // entry (addresses 10-15), two 36-bit ones (10-13).
    AbstractMappedMemoryPtr m = blk.registerMappedMemory("m", 72, 2);
    m->assignAddress(10);
    m->setData(1, ~Data(72));
    EXPECT_EQ(0xFFu, blk.getMappedElement(15));  // entry 1, bits 64-71
    std::vector<mapped_memories_data_t> lanes(3, mapped_memories_data_t{0, 0});
    blk.mecReadMappedMemories(12, lanes.data(), 3);
    EXPECT_EQ(0xFFFFFFFFFull, lanes[0].data);  // entry 1, bits 0-35
    EXPECT_EQ(0xFFFFFFFFFull, lanes[1].data);  // entry 1, bits 36-71
    EXPECT_EQ(0u, lanes[2].data);              // past the memory

    // An element without an address added after all that fails every access.
    blk.registerMappedRegister("lost", Data(8));
    try {
        blk.getMappedElement(64);
        ADD_FAILURE() << "no exception";
    } catch (const SimException& e) {
        const std::string* info = boost::get_error_info<mapped_element_info>(e);
        ASSERT_TRUE(info);
        EXPECT_EQ("Error working with mapped register lost on block named blk", *info);
    }
}

// Only elements whose span holds the address are offered an access, also
// when the address came after a first access, directly on the element. The
// memory takes addresses 300-301 (two 32-bit entries).
TEST(ManagerBlock, AccessesReachOnlyTheElementsAtTheAddress)
{
    TestBlock blk;
    blk.registerMappedRegister("r", Data(8, 1));
    blk.assignAddressToMappedRegister(0, "r");
    boost::shared_ptr<CallCountingMemory> mem = boost::make_shared<CallCountingMemory>();
    blk.registerMappedMemory("m", mem);
    EXPECT_THROW(blk.getMappedElement(0), SimException);  // m has no address yet
    EXPECT_EQ(1, mem->calls);
    mem->assignAddress(300);

    auto items = registerItems(4);
    std::vector<mapped_memories_data_t> lanes(2, mapped_memories_data_t{0, 0});
    EXPECT_EQ(1u, blk.getMappedElement(0));
    blk.setMappedElement(0, 2, 0xF);
    blk.mecReadMappedMemories(302, lanes.data(), 2);
    blk.mecWriteMappedMemories(298, lanes.data(), 2);
    EXPECT_EQ(1, mem->calls);

    blk.setMappedElement(301, 7, 0xF);
    EXPECT_EQ(7u, blk.getMappedElement(301));
    blk.mecReadMappedMemories(299, lanes.data(), 2);  // 299 misses, 300 hits
    EXPECT_EQ(4, mem->calls);
}

// Elements that overlap one address are offered an access in the order the
// block walks its name map, an unordered map of names. The same insertions
// into a std::unordered_map of names give that order independently. Growing
// the map may reorder it, so the order is checked again after more
// registrations. Two piles of one-byte registers, at 100 and 101: a window
// from 97 meets the first, from 101 the second, from 98-100 both.
TEST(ManagerBlock, OverlappingElementsAreOfferedInNameMapOrder)
{
    OrderBlock blk;
    std::unordered_map<std::string, uint32_t> reference;
    std::map<MappedElement*, std::string> names;
    auto add = [&](int from, int to) {
        for (int k = from; k < to; ++k) {
            const std::string name = "reg" + std::to_string(k);
            names[blk.registerMappedRegister(name, Data(8)).get()] = name;
            const uint32_t at = 100 + k % 2;
            blk.assignAddressToMappedRegister(at, name);
            reference[name] = at;
        }
    };
    auto expectOrder = [&](uint32_t address) {
        SCOPED_TRACE(testing::Message() << "write at " << address << " with " << names.size() << " registers");
        blk.heard.clear();
        blk.setMappedElement(address, 0, 0xF);
        std::vector<std::string> heard;
        for (MappedElement* element : blk.heard)
            heard.push_back(names[element]);
        std::vector<std::string> expected;
        for (const auto& entry : reference)
            if (address <= entry.second && entry.second <= address + 3)
                expected.push_back(entry.first);
        EXPECT_EQ(expected, heard);
    };
    add(0, 6);
    for (uint32_t address : {97u, 98u, 100u, 101u})
        expectOrder(address);
    add(6, 40);
    for (uint32_t address : {97u, 99u, 101u})
        expectOrder(address);

    // With two registers lacking an address, the first of them in that
    // order fails the access.
    blk.registerMappedRegister("lostA", Data(8));
    blk.registerMappedRegister("lostB", Data(8));
    reference["lostA"] = 0;
    reference["lostB"] = 0;
    std::string first;
    for (const auto& entry : reference)
        if (first.empty() && entry.first.compare(0, 4, "lost") == 0)
            first = entry.first;
    try {
        blk.getMappedElement(100);
        ADD_FAILURE() << "no exception";
    } catch (const SimException& e) {
        const std::string* info = boost::get_error_info<mapped_element_info>(e);
        ASSERT_TRUE(info);
        EXPECT_EQ("Error working with mapped register " + first + " on block named order", *info);
    }
}

// Random registers and memories, packed into a few dozen addresses so that
// they overlap and touch, some near the top of the address space where
// block transfers wrap, added in stages between accesses: every access of
// the block must act as offering it to every element does. The reference is
// a twin set of the same elements walked whole, item by item for register
// transfers; both sets' contents and write counts are compared after each
// access.
TEST(ManagerBlock, LookupAgreesWithAWalkOfEveryElement)
{
    std::mt19937 random(20261215);  // fixed seed: the same cases each run
    auto pick = [&](uint32_t below) { return uint32_t(random() % below); };
    auto anyAddress = [&]() { return pick(4) ? pick(56) : 0xFFFFFFFFu - pick(16); };
    const uint64_t mask36 = (uint64_t(1) << 36) - 1;

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        TestBlock blk;
        std::vector<MappedRegisterPtr> regs, twinRegs;
        std::vector<MappedMemoryPtr> mems, twinMems;
        WriteCounter twinWrites;

        for (int stage = 0; stage < 4; ++stage) {
            for (uint32_t n = pick(5); n > 0; --n) {
                const Data value = randomData(random, pick(73));
                const std::string name = "r" + std::to_string(regs.size());
                regs.push_back(blk.registerMappedRegister(name, value));
                twinRegs.push_back(boost::make_shared<MappedRegister>(value));
                twinWrites.AttachMappedElement(twinRegs.back().get());
                uint32_t at = anyAddress();
                if (at == MappedElement::NO_ADDRESS)
                    at = 0;
                if (pick(2))
                    blk.assignAddressToMappedRegister(at, name);
                else
                    regs.back()->assignAddress(at);
                twinRegs.back()->assignAddress(at);
            }
            for (uint32_t n = pick(3); n > 0; --n) {
                const uint32_t width = 1 + pick(80), depth = pick(5);
                const std::string name = "m" + std::to_string(mems.size());
                mems.push_back(blk.registerMappedMemory(name, width, depth));
                twinMems.push_back(boost::make_shared<MappedMemory>(width, depth));
                twinWrites.AttachMappedElement(twinMems.back().get());
                for (uint32_t i = 0; i < depth; ++i) {
                    const Data value = randomData(random, width);
                    mems.back()->setData(i, value);
                    twinMems.back()->setData(i, value);
                }
                const uint32_t at = anyAddress() & ~1u;  // never NO_ADDRESS
                if (pick(2))
                    blk.assignAddressToMappedMemory(at, name);
                else
                    mems.back()->assignAddress(at);
                twinMems.back()->assignAddress(at);
            }

            for (int op = 0; op < 60; ++op) {
                const uint32_t address = anyAddress();
                const std::size_t count = 1 + pick(9);
                // Register transfers go in groups of four bytes from address;
                // a group's bytes past the top of the address space are
                // outside every register rather than wrapped to address 0.
                auto groupOf = [&](std::size_t k) { return uint32_t(address + (k & ~std::size_t(3))); };
                const int blockWritesBefore = blk.changes, twinWritesBefore = twinWrites.heard;
                bool countsMatch = true;
                switch (pick(6)) {
                case 0: {
                    uint64_t word = 0;
                    for (const MappedRegisterPtr& r : twinRegs)
                        word |= r->get(address, false);
                    for (const MappedMemoryPtr& m : twinMems)
                        word |= m->get(address, false);
                    ASSERT_EQ(uint32_t(word), blk.getMappedElement(address)) << "read at " << address;
                    break;
                }
                case 1: {
                    const uint32_t value = random(), mask = pick(16);
                    blk.setMappedElement(address, value, mask);
                    for (const MappedRegisterPtr& r : twinRegs)
                        r->set(address, value, mask, false);
                    for (const MappedMemoryPtr& m : twinMems)
                        m->set(address, value, mask, false);
                    break;
                }
                case 2: {
                    auto items = registerItems(count);
                    blk.mecReadMappedRegisters(address, items.data(), count);
                    for (std::size_t k = 0; k < count; ++k) {
                        uint64_t byte = 0;
                        for (const MappedRegisterPtr& r : twinRegs)
                            byte |= (r->get(groupOf(k), true) >> (8 * (k % 4))) & 0xFF;
                        ASSERT_EQ(byte, items[k].data) << "byte " << k << " from " << address;
                    }
                    break;
                }
                case 3: {
                    auto items = registerItems(count);
                    for (mapped_registers_data_t& item : items)
                        item = mapped_registers_data_t{pick(256), pick(2), 0};
                    blk.mecWriteMappedRegisters(address, items.data(), count);
                    for (std::size_t k = 0; k < count; ++k) {
                        if (!items[k].valid)
                            continue;
                        for (const MappedRegisterPtr& r : twinRegs)
                            r->set(groupOf(k), uint64_t(items[k].data) << (8 * (k % 4)), 1u << (k % 4), true);
                    }
                    countsMatch = false;  // the twins hear each byte apart
                    break;
                }
                case 4: {
                    std::vector<mapped_memories_data_t> items(count, mapped_memories_data_t{0, 0});
                    blk.mecReadMappedMemories(address, items.data(), count);
                    for (std::size_t k = 0; k < count; ++k) {
                        uint64_t lane = 0;
                        for (const MappedMemoryPtr& m : twinMems)
                            lane |= m->get(uint32_t(address + k), true) & mask36;
                        ASSERT_EQ(lane, uint64_t(items[k].data)) << "lane " << k << " from " << address;
                    }
                    break;
                }
                default: {
                    std::vector<mapped_memories_data_t> items(count);
                    for (mapped_memories_data_t& item : items)
                        item = mapped_memories_data_t{(uint64_t(random()) << 4 ^ random()) & mask36, 0};
                    blk.mecWriteMappedMemories(address, items.data(), count);
                    for (std::size_t k = 0; k < count; ++k)
                        for (const MappedMemoryPtr& m : twinMems)
                            m->set(uint32_t(address + k), items[k].data, 0, true);
                    break;
                }
                }
                if (countsMatch) {
                    ASSERT_EQ(twinWrites.heard - twinWritesBefore, blk.changes - blockWritesBefore)
                        << "writes heard at " << address;
                }
                for (std::size_t i = 0; i < regs.size(); ++i)
                    ASSERT_EQ(twinRegs[i]->getData(), regs[i]->getData()) << "r" << i;
                for (std::size_t i = 0; i < mems.size(); ++i)
                    for (uint32_t e = 0; e < mems[i]->getDepth(); ++e)
                        ASSERT_EQ(twinMems[i]->getData(e), mems[i]->getData(e)) << "m" << i << "[" << e << "]";
            }
        }
    }
}

TEST(ManagerBlock, FailureMessages)
{
    TestBlock blk;
    blk.registerMappedRegister("r", Data(8));
    blk.registerMappedMemory("m", 8, 1);
    const MessageCase cases[] = {
        {"register", [&] { blk.registerMappedRegister("r", Data(8)); },
         "attempt to register mapped register r which already exists"},
        {"memory", [&] { blk.registerMappedMemory("m", 8, 1); },
         "attempt to register mapped memory m which already exists"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

// Dumps are written in the working directory: each test runs in a fresh
// temporary one.
class MemoryDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kelvra_dump_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_dir = pattern;
        ASSERT_TRUE(getcwd(m_old, sizeof m_old));
        ASSERT_EQ(0, chdir(m_dir.c_str()));
    }
    void TearDown() override
    {
        ASSERT_EQ(0, chdir(m_old));
        std::system(("rm -rf " + m_dir).c_str());
    }
    static std::vector<unsigned char> readFile(const std::string& name)
    {
        std::ifstream in(name.c_str(), std::ios::binary);
        EXPECT_TRUE(in.good()) << name;
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_dir;
    char m_old[4096];
};

TEST_F(MemoryDump, RawLimbsPerEntry)
{
    TestBlock blk;
    AbstractMappedMemoryPtr sum = blk.registerMappedMemory("CHECKSUM", 32, 512);
    for (uint i = 0; i < 512; ++i)
        sum->setData(i, Data(32, 0x01020304u * i));
    AbstractMappedMemoryPtr wide = blk.registerMappedMemory("wide", 70, 1);
    wide->setData(0, Data(70, ~0ull));
    blk.registerMappedMemory("none", 8, 0);
    blk.mecDumpMappedMemories();

    // 512 entries of one 8-byte limb: the 32-bit value little-endian, then
    // four zero bytes.
    const std::vector<unsigned char> sumBytes = readFile("CHECKSUM_mram.dat");
    ASSERT_EQ(4096u, sumBytes.size());
    for (uint i = 0; i < 512; ++i) {
        const uint32_t v = 0x01020304u * i;
        for (int b = 0; b < 4; ++b)
            ASSERT_EQ((v >> (8 * b)) & 0xFF, sumBytes[8 * i + b]) << i;
        for (int b = 4; b < 8; ++b)
            ASSERT_EQ(0u, sumBytes[8 * i + b]) << i;
    }

    // 70 bits take two limbs: 2^64-1 gives limb 0 = 2^62-1, limb 1 = 3.
    const std::vector<unsigned char> wideBytes = readFile("wide_mram.dat");
    const std::vector<unsigned char> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F,
                                                 0x03, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, wideBytes);

    EXPECT_TRUE(readFile("none_mram.dat").empty());
}

TEST_F(MemoryDump, FileThatCannotBeOpenedFails)
{
    // Depth 0 included: there is nothing to write, but the file is missing.
    for (uint depth : {0u, 3u}) {
        TestBlock blk;
        blk.registerMappedMemory("missing_dir/mem", 8, depth);
        try {
            blk.mecDumpMappedMemories();
            ADD_FAILURE() << "no exception for depth " << depth;
        } catch (const std::ios_base::failure& e) {
            // Exactly the text, without the library's ": iostream error".
            EXPECT_EQ("Error writing output file missing_dir/mem_mram.dat.", std::string(e.what()));
        }
    }
}

TEST(ManagerBlockSync, KnowsItsDesign)
{
    struct Block : ManagerBlockSync {
        Block() : ManagerBlockSync("cyc") {}
        void reset() override { ++resets; }
        bool runCycle() override { return false; }
        ManagerDesignSync* design() const { return m_manager_design; }
        int resets = 0;
    } blk;
    EXPECT_EQ("cyc", blk.getName());
    EXPECT_EQ(nullptr, blk.design());
    ManagerDesignSync* someDesign = reinterpret_cast<ManagerDesignSync*>(&blk);
    blk.setManagerDesign(someDesign);
    EXPECT_EQ(someDesign, blk.design());
    blk.initialState();  // defaults to reset()
    EXPECT_EQ(1, blk.resets);
    std::string value = "kept";
    EXPECT_FALSE(blk.getSimParameter("any", value));
    EXPECT_EQ("kept", value);
}
