// Every entry of the exponential unit's tables against MPFR: entry i of a
// table with step 2^-k is round((2^(i/2^k) - 1) * 2^41), computed here at
// 200 bits with mpfr_exp2 and rounded to the nearest integer.
#include <gtest/gtest.h>
#include <mpfr.h>

#include "kernels/BlahKernel/BlahKernel_ExpTables.h"

namespace kelvrasim {
namespace {

uint64_t referenceEntry(long i, int k)
{
    mpfr_t x;
    mpfr_init2(x, 200);
    mpfr_set_si(x, i, MPFR_RNDN);
    mpfr_div_2si(x, x, k, MPFR_RNDN);  // exact
    mpfr_exp2(x, x, MPFR_RNDN);
    mpfr_sub_ui(x, x, 1, MPFR_RNDN);
    mpfr_mul_2si(x, x, 41, MPFR_RNDN);  // exact
    mpfr_rint(x, x, MPFR_RNDN);
    const uint64_t r = mpfr_get_uj(x, MPFR_RNDN);
    mpfr_clear(x);
    return r;
}

struct TableCase {
    const char* name;
    const uint64_t* table;
    int size;
    int k;
    int bits;
};

TEST(ExpTables, EveryEntryMatchesMpfr)
{
    const TableCase cases[] = {
        {"A", kExpTableA, 1024, 21, 30},
        {"B", kExpTableB, 1024, 11, 40},
        {"C", kExpTableC, 2, 1, 41},
    };
    for (const TableCase& t : cases) {
        for (int i = 0; i < t.size; ++i) {
            EXPECT_EQ(t.table[i], referenceEntry(i, t.k)) << "table " << t.name << " entry " << i;
            EXPECT_LT(t.table[i], uint64_t(1) << t.bits) << "table " << t.name << " entry " << i;
        }
    }
}

// The spot values the unit's description lists for its tables.
TEST(ExpTables, ListedEntries)
{
    EXPECT_EQ(kExpTableA[0], 0u);
    EXPECT_EQ(kExpTableA[1], 0xb1722u);
    EXPECT_EQ(kExpTableA[2], 0x162e43u);
    EXPECT_EQ(kExpTableA[1023], 0x2c5359f1u);
    EXPECT_EQ(kExpTableB[0], 0u);
    EXPECT_EQ(kExpTableB[1], 0x2c5e7208u);
    EXPECT_EQ(kExpTableB[2], 0x58c0bc5du);
    EXPECT_EQ(kExpTableB[1023], 0xd3d512faf2u);
    EXPECT_EQ(kExpTableC[0], 0u);
    EXPECT_EQ(kExpTableC[1], 0xd413cccfe7u);
}

} // namespace
} // namespace kelvrasim
