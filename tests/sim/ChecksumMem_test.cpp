#include "sim/ChecksumMem.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;

namespace {

const uint32_t BASE = 0x3c0000;

// The host's single-word reads of the first count entries.
std::vector<uint32_t> hostEntries(const ChecksumMem& mem, unsigned count)
{
    std::vector<uint32_t> entries;
    for (unsigned i = 0; i < count; ++i)
        entries.push_back(mem.getMappedElement(BASE + i));
    return entries;
}

} // namespace

TEST(ChecksumMem, FillsEntriesFromTheText)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint32_t> entries;  // entries 0 to 9, by hand
    };
    const std::string digits = "0123456789abcdefFEDCBA9876543210";
    const Case cases[] = {
        {"64 digits", digits + digits,
         {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210, 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210, 0, 0}},
        {"second chunk is no number", "DEADBEEFxy", {0xDEADBEEF, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"short last chunk", "0000000112", {1, 0x12, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Leading space is skipped; reading stops at the first non-digit.
        {"spaces", " 1234567" "12 45678" "00000003", {0x1234567, 0x12, 3, 0, 0, 0, 0, 0, 0, 0}},
        {"a failing chunk ends the filling", "00000001zzzzzzzz00000003", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ChecksumMem mem("checksum", c.text);
        EXPECT_EQ(c.entries, hostEntries(mem, 10)) << c.what;
    }
}

TEST(ChecksumMem, OccupiesItsFixedRangeInBothLaneModes)
{
    ChecksumMem mem("checksum", "0000000A0000000B");
    AbstractMappedMemoryPtr memory = mem.getMappedMem("CHECKSUM");
    ASSERT_TRUE(memory);
    EXPECT_EQ(32u, memory->getWidth());
    EXPECT_EQ(512u, memory->getDepth());

    // Wide lanes are 36 bits, so a 32-bit entry still takes one address.
    std::vector<mapped_memories_data_t> items(3, mapped_memories_data_t{0, 0});
    mem.mecReadMappedMemories(BASE, items.data(), items.size());
    EXPECT_EQ(0xAu, items[0].data);
    EXPECT_EQ(0xBu, items[1].data);
    EXPECT_EQ(0u, items[2].data);

    // The last entry is at 0x3c01ff; the addresses around the range hold
    // nothing of the block.
    mem.setMappedElement(BASE + 511, 0x12345678, 0xF);
    mem.setMappedElement(BASE + 512, 0x1, 0xF);
    EXPECT_EQ(0x12345678u, mem.getMappedElement(BASE + 511));
    EXPECT_EQ(0u, mem.getMappedElement(BASE + 512));
    EXPECT_EQ(0u, mem.getMappedElement(BASE - 1));
    mem.reset();
    EXPECT_EQ(0x12345678u, mem.getMappedElement(BASE + 511));
    EXPECT_FALSE(mem.runCycle());
}

TEST(ChecksumMem, TextBeyondTheLastEntryFails)
{
    // 513 chunks: the 513th is stored to entry 512.
    expectSimMessage({"4104 digits", [] { ChecksumMem mem("checksum", std::string(4104, '1')); },
                      "Tried to access out-range mapped memory element 512"});
    ChecksumMem full("checksum", std::string(4096, '1'));
    EXPECT_EQ(0x11111111u, full.getMappedElement(BASE + 511));
}
