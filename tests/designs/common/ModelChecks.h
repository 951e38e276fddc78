// Checks that every design's simulation model must pass: its register map
// is the design's chain, its checksum memory holds the design's checksum
// text and its capabilities give the chain length and one stream each way.
#ifndef TESTS_DESIGNS_MODELCHECKS_H
#define TESTS_DESIGNS_MODELCHECKS_H

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "designs/common/register_chain.h"
#include "sim/ManagerBlock.h"
#include "simprog/QorFile.h"

namespace designtest {

// Bits of a chain type, from the type constructor's arguments: hwBits(n)
// and hwOffsetFix(n, 0, ...) have n bits, hwFloat(e, m) has e + m.
inline unsigned typeBits(const kelvra_chain_register& reg)
{
    return reg.kind == KELVRA_CHAIN_FLOAT ? unsigned(reg.a + reg.b) : unsigned(reg.a);
}

// Every chain register is a register of its block, at the chain address
// (the host sees design registers 64 above it) and as wide as its type,
// which fills its bytes: ceil(bits / 8) == size.
inline void expectRegisterMap(kelvrasim::QorFile& design, const kelvra_chain_register* chain, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) {
        const kelvra_chain_register& reg = chain[k];
        const std::string name = reg.name;
        const std::size_t dot = name.find('.');
        ASSERT_NE(dot, std::string::npos) << name;
        std::string block = name.substr(0, dot);
        // The signal-forwarding block is recorded under its short key.
        if (block == "SignalForwardingAdapter")
            block = "sfa";
        kelvrasim::ManagerBlock* owner = design.getManagerBlock<kelvrasim::ManagerBlock>(block);
        kelvrasim::MappedRegisterPtr mapped = owner->getMappedReg(name.substr(dot + 1));
        ASSERT_TRUE(mapped) << name;
        EXPECT_EQ(mapped->getAddress(), reg.address + 64) << name;
        EXPECT_EQ(mapped->getData().size(), typeBits(reg)) << name;
        EXPECT_EQ(int((typeBits(reg) + 7) / 8), reg.size) << name;
    }
}

// The checksum memory's entries are the text's groups of eight hexadecimal
// digits, read here with strtoul; the entries after them are 0.
inline void expectChecksumMemory(kelvrasim::QorFile& design, const std::string& checksum)
{
    ASSERT_EQ(checksum.size(), 64u);
    kelvrasim::AbstractMappedMemoryPtr memory =
        design.getManagerBlock<kelvrasim::ManagerBlock>("ChecksumMemory")->getMappedMem("CHECKSUM");
    ASSERT_TRUE(memory);
    for (unsigned entry = 0; entry < 10; ++entry) {
        const unsigned long expected =
            entry < 8 ? std::strtoul(checksum.substr(8 * entry, 8).c_str(), nullptr, 16) : 0ul;
        EXPECT_EQ(memory->getData(entry).toUInt64(), expected) << "entry " << entry;
    }
}

} // namespace designtest

#endif
