// Typed access of the kernel block base: number-type values to and from
// words, registers and lookup tables, bits unchanged.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sim/KernelManagerBlockSync.h"
#include "sim/SimException.h"
#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"

using namespace kelvrasim;

namespace {

typedef HWFloat<11, 53> Double;
typedef HWOffsetFix<48, 0, UNSIGNED> Count48;
typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

// A kernel with two registers and no computation, exposing the typed calls.
class TypedKernel : public KernelManagerBlockSync {
public:
    TypedKernel() : KernelManagerBlockSync("typed", 620, 2, 0, 0, "", 1)
    {
        registerMappedRegister("flag", Data(1));
        registerMappedRegister("count", Data(48));
    }
    using KernelManagerBlockSync::getMappedRegValue;
    using KernelManagerBlockSync::setMappedRegValue;
    using KernelManagerBlockSync::setRom;
    using KernelManagerBlockSync::toData;
    bool changed() const { return m_mapped_elements_changed; }

protected:
    void runComputationCycle() override {}
    void resetComputation() override {}
    void resetComputationAfterFlush() override {}
    int getFlushLevelStart() override { return 4; }
};

uint64_t bitsOf(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

} // namespace

TEST(KernelTypedAccess, DoubleBitsMapToTheFloatFieldsAndBack)
{
    // The IEEE layout of 1.0 and -2.5, worked by hand: sign bit 63,
    // exponent bits 52..62, mantissa bits 0..51.
    const struct {
        double d;
        bool sign;
        uint64_t exponent;
        uint64_t mantissa;
    } cases[] = {{1.0, false, 1023, 0}, {-2.5, true, 1024, uint64_t(1) << 50}};
    for (const auto& c : cases) {
        const Data word(64, bitsOf(c.d));
        const Double value(word.toVarIntU<64>());
        EXPECT_EQ(c.sign, value.getSign());
        EXPECT_EQ(c.exponent, value.getExponent().get_bits(0, 11));
        EXPECT_EQ(c.mantissa, value.getMantissa().get_bits(0, 52));
        const Data back = TypedKernel::toData(value);
        EXPECT_EQ(64u, back.size());
        EXPECT_EQ(bitsOf(c.d), back.toUInt64());
    }
}

TEST(KernelTypedAccess, NarrowWordsGiveZeroHighBitsAndWideWordsAreCut)
{
    // A 32-bit word lands in the mantissa's low bits: exponent and sign 0.
    const Double narrow(Data(32, 0xDEADBEEFul).toVarIntU<64>());
    EXPECT_EQ(0u, narrow.getExponent().get_bits(0, 11));
    EXPECT_FALSE(narrow.getSign());
    EXPECT_EQ(0xDEADBEEFu, narrow.getMantissa().get_bits(0, 52));

    // A 64-bit word of all ones read as a 1-bit value holds 1, not more.
    const varint_u<1> one = Data(64, ~0ul).toVarIntU<1>();
    EXPECT_EQ(1u, one.get_chunk(0));
    // 2^48 + 5 read at 48 bits keeps only the low 48 bits: 5.
    EXPECT_EQ(5u, Data(64, (1ul << 48) + 5).toVarIntU<48>().get_chunk(0));
}

TEST(KernelTypedAccess, RegistersTakeAndGiveTheirBitsWithoutRaisingAChange)
{
    TypedKernel kernel;
    kernel.setMappedRegValue("count", Count48(12345l));
    EXPECT_EQ(12345u, kernel.getMappedReg("count")->getData().toUInt64());
    EXPECT_EQ(12345u, kernel.getMappedRegValue<Count48>("count").getBitString().get_chunk(0));
    EXPECT_FALSE(kernel.changed()); // the kernel's own write notifies no one

    kernel.getMappedReg("flag")->setData(Data(1, 1));
    EXPECT_EQ(1u, kernel.getMappedRegValue<Bit>("flag").getBitString().get_chunk(0));
}

TEST(KernelTypedAccess, RegisterWidthOrNameMismatchesFail)
{
    TypedKernel kernel;
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"flag", "Register 'flag' expected size does not match set-up bitwidth."},
        {"none", "Register 'none' has not been set-up."},
    };
    for (const auto& c : cases) {
        try {
            kernel.getMappedRegValue<Count48>(c.name);
            ADD_FAILURE() << c.name;
        } catch (const SimException& e) {
            EXPECT_EQ(0u, std::string(e.what()).find(c.message)) << e.what();
        }
    }
}

TEST(KernelTypedAccess, RomFillsExactlyCountEntriesCutToTheEntryWidth)
{
    typedef HWOffsetFix<30, -41, UNSIGNED> Entry;
    const uint64_t words[3] = {7, (uint64_t(1) << 30) | 9, 11};
    const Entry three(varint_u<30>(3ul));
    Entry table[3] = {three, three, three};
    TypedKernel::setRom(words, table, 30, 2);
    EXPECT_EQ(7u, table[0].getBitString().get_chunk(0));
    EXPECT_EQ(9u, table[1].getBitString().get_chunk(0)); // bit 30 dropped
    EXPECT_EQ(3u, table[2].getBitString().get_chunk(0)); // untouched
}
