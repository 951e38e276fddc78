#include "sim/MappedAddressIndex.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace kelvrasim;

namespace {

// The names of the elements find gives at address.
std::vector<std::string> namesAt(const MappedAddressIndex& index, uint32_t address)
{
    std::vector<std::string> names;
    for (const MappedAddressIndex::Entry& entry : index.find(address))
        names.push_back(*entry.name);
    return names;
}

} // namespace

// Spans, worked out by hand from the element layouts: a one-byte register at
// A reaches the windows from A-3 to A; a 32-bit memory of depth d at A takes
// A to A+d-1; a memory of depth 0 takes nothing; an element without an
// address takes every address. Runs list their elements in the order given
// to build, not in address order.
TEST(MappedAddressIndex, RunsHoldTheElementsWhoseSpansMeetThere)
{
    const std::string names[] = {"late", "low", "top", "empty", "mem"};
    MappedRegister late(Data(8)), low(Data(8)), top(Data(16));
    MappedMemory empty(32, 0), mem(32, 4);
    late.assignAddress(10);          // 7-10
    low.assignAddress(1);            // 0-1 (clipped)
    top.assignAddress(0xFFFFFFFEu);  // 0xFFFFFFFB-0xFFFFFFFF (clipped)
    empty.assignAddress(8);
    mem.assignAddress(6);            // 6-9
    const std::vector<MappedAddressIndex::Entry> elements = {
        {&names[0], &late}, {&names[1], &low}, {&names[2], &top}, {&names[3], &empty}, {&names[4], &mem}};

    MappedAddressIndex index;
    EXPECT_FALSE(index.isBuilt());
    index.build(elements, false);
    EXPECT_TRUE(index.isBuilt());
    typedef std::vector<std::string> Names;
    struct Case { uint32_t address; Names expected; };
    const Case cases[] = {
        {0, {"low"}}, {1, {"low"}}, {2, {}}, {5, {}}, {6, {"mem"}},
        {7, {"late", "mem"}}, {9, {"late", "mem"}}, {10, {"late"}}, {11, {}},
        {0xFFFFFFFAu, {}}, {0xFFFFFFFBu, {"top"}}, {0xFFFFFFFFu, {"top"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, namesAt(index, c.address)) << c.address;

    // Without an address, an element is everywhere, in its place in order.
    MappedRegister lost(Data(8));
    const std::string lostName = "lost";
    std::vector<MappedAddressIndex::Entry> withLost = elements;
    withLost.insert(withLost.begin() + 1, MappedAddressIndex::Entry{&lostName, &lost});
    index.build(withLost, false);
    EXPECT_EQ((Names{"lost"}), namesAt(index, 3));
    EXPECT_EQ((Names{"late", "lost", "mem"}), namesAt(index, 8));
    EXPECT_EQ((Names{"lost", "top"}), namesAt(index, 0xFFFFFFFFu));

    // No elements: nothing anywhere.
    index.build({}, true);
    EXPECT_TRUE(namesAt(index, 0).empty());
    EXPECT_TRUE(namesAt(index, 0xFFFFFFFFu).empty());

    index.invalidate();
    EXPECT_FALSE(index.isBuilt());
}
