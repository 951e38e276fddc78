// The kernel's constant pool against values worked out apart from the code:
// each floating-point constant is the design's decimal value rounded by MPFR
// to 41 significant bits (nearest, ties to even), the fixed-point constants
// are MPFR roundings of ln 2 and 1/ln 2 or small integers worked by hand.

#include <gtest/gtest.h>

#include <mpfr.h>

#include <cstdint>

#include "kernels/BlahKernel/BlahKernel_Constants.h"

using namespace kelvrasim;

namespace {

// Fields of a HWFloat<11,41> as plain integers: the sign, the 11-bit biased exponent and the
// 40-bit stored mantissa without its leading one; zero leaves both numbers at 0.
struct FloatFields {
    bool sign;
    uint64_t exponent;
    uint64_t mantissa;
};

// The HWFloat<11,41> fields of the decimal text, rounded by MPFR.
FloatFields roundToFloat41(const char* decimal)
{
    mpfr_t x;
    // A 41-bit precision makes mpfr_set_str round the decimal once, to nearest with ties to even,
    // to exactly the significand width the kernel stores (40 bits plus the hidden one).
    mpfr_init2(x, 41);
    mpfr_set_str(x, decimal, 10, MPFR_RNDN);
    // mpfr_signbit also reports the sign of a negative zero, which mpfr_zero_p below would
    // otherwise hide.
    FloatFields f{mpfr_signbit(x) != 0, 0, 0};
    if (!mpfr_zero_p(x)) {
        mpz_t m;
        mpz_init(m);
        // For a nonzero x, m holds the significand as an integer of exactly 41 bits, so the
        // leading one is bit 40 and x = 1.f * 2^(e+40); for "1", m = 2^40 and e = -40, giving
        // biased exponent 1023 and mantissa 0.
        const mpfr_exp_t e = mpfr_get_z_2exp(m, x);  // |x| = m * 2^e, m of 41 bits
        // The sign is already in f.sign, so only the magnitude feeds the fields.
        mpz_abs(m, m);
        f.exponent = static_cast<uint64_t>(e + 40 + 1023);
        // Clearing bit 40 drops the hidden one, leaving the 40 stored mantissa bits.
        mpz_clrbit(m, 40);
        f.mantissa = mpz_get_ui(m);
        mpz_clear(m);
    }
    mpfr_clear(x);
    return f;
}

// The pointer to member lets one loop fetch each constant from a single BlahKernelConstants, and
// the name labels failures through SCOPED_TRACE.
struct FloatCase {
    const char* name;
    HWFloat<11, 41> BlahKernelConstants::*member;
    const char* decimal;  // the design's decimal value of the constant
};

const FloatCase kFloatCases[] = {
    {"k02", &BlahKernelConstants::k02_c_lh1, "0.13298076"},
    {"k05", &BlahKernelConstants::k05_zero, "0"},
    {"k06", &BlahKernelConstants::k06_one, "1"},
    {"k07", &BlahKernelConstants::k07_three, "3"},
    {"k08", &BlahKernelConstants::k08_half, "0.5"},
    {"k09", &BlahKernelConstants::k09_eighth, "0.125"},
    {"k10", &BlahKernelConstants::k10_two, "2"},
    {"k11", &BlahKernelConstants::k11_half, "0.5"},
    {"k12", &BlahKernelConstants::k12_cdf_sat, "37"},
    {"k13", &BlahKernelConstants::k13_cdf_switch, "7.07106781186547"},
    {"k25", &BlahKernelConstants::k25_cf_two, "2"},
    {"k26", &BlahKernelConstants::k26_cf_four, "4"},
    {"k27", &BlahKernelConstants::k27_cf_start, "0.65"},
    {"k28", &BlahKernelConstants::k28_sqrt_2pi, "2.506628274631"},
    {"k29", &BlahKernelConstants::k29_p6, "0.0352624965998911"},
    {"k30", &BlahKernelConstants::k30_p5, "0.700383064443688"},
    {"k31", &BlahKernelConstants::k31_p4, "6.37396220353165"},
    {"k32", &BlahKernelConstants::k32_p3, "33.912866078383"},
    {"k33", &BlahKernelConstants::k33_p2, "112.079291497871"},
    {"k34", &BlahKernelConstants::k34_p1, "221.213596169931"},
    {"k35", &BlahKernelConstants::k35_p0, "220.206867912376"},
    {"k36", &BlahKernelConstants::k36_q7, "0.0883883476483184"},
    {"k37", &BlahKernelConstants::k37_q6, "1.75566716318264"},
    {"k38", &BlahKernelConstants::k38_q5, "16.064177579207"},
    {"k39", &BlahKernelConstants::k39_q4, "86.7807322029461"},
    {"k40", &BlahKernelConstants::k40_q3, "296.564248779674"},
    {"k41", &BlahKernelConstants::k41_q2, "637.333633378831"},
    {"k42", &BlahKernelConstants::k42_q1, "793.826512519948"},
    {"k43", &BlahKernelConstants::k43_q0, "440.413735824752"},
    {"k44", &BlahKernelConstants::k44_c_lh2, "0.053051647"},
    {"k45", &BlahKernelConstants::k45_gl_w1, "0.018854042"},
    {"k46", &BlahKernelConstants::k46_gl_x1, "0.04691008"},
    {"k47", &BlahKernelConstants::k47_e0_bound, "1e-12"},
    {"k48", &BlahKernelConstants::k48_gl_w2, "0.038088059"},
    {"k49", &BlahKernelConstants::k49_gl_x2, "0.23076534"},
    {"k50", &BlahKernelConstants::k50_gl_w3, "0.0452707394"},
    {"k51", &BlahKernelConstants::k51_gl_x4, "0.76923466"},
    {"k52", &BlahKernelConstants::k52_gl_x5, "0.95308992"},
    {"k53", &BlahKernelConstants::k53_regime, "0.7"},
};

TEST(BlahKernelConstants, FloatConstantsAreTheNearestPatternsOfTheirDecimals)
{
    const BlahKernelConstants k;
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(c.name);
        const FloatFields want = roundToFloat41(c.decimal);
        // .* picks the HWFloat named by this case out of k.
        const HWFloat<11, 41>& got = k.*c.member;
        EXPECT_EQ(want.sign, got.getSign());
        // Only the low 11 bits are compared, the width of the exponent field, just as the mantissa
        // below is cut to its 40 bits.
        EXPECT_EQ(want.exponent, got.getExponent().get_bits(0, 11));
        EXPECT_EQ(want.mantissa, got.getMantissa().get_bits(0, 40));
    }
}

TEST(BlahKernelConstants, FieldsOfTheRangeBoundsWorkedByHand)
{
    // 7.0710678... = 1.767... * 2^2 (biased exponent 1025); 1e-12 lies in
    // [2^-40, 2^-39) (biased exponent 983). Mantissas as the design lists them.
    const BlahKernelConstants k;
    EXPECT_FALSE(k.k13_cdf_switch.getSign());
    EXPECT_EQ(1025u, k.k13_cdf_switch.getExponent().get_bits(0, 11));
    // These hand-listed patterns check the constants without going through roundToFloat41, so a
    // fault in that helper cannot hide a wrong constant here.
    EXPECT_EQ(0xc48c6001f1u, k.k13_cdf_switch.getMantissa().get_bits(0, 40));
    EXPECT_EQ(983u, k.k47_e0_bound.getExponent().get_bits(0, 11));
    EXPECT_EQ(0x19799812dfu, k.k47_e0_bound.getMantissa().get_bits(0, 40));
}

// round(v * 2^scale) of an MPFR constant, as an integer.
uint64_t roundScaled(int (*constant)(mpfr_t, mpfr_rnd_t), bool reciprocal, int scale)
{
    mpfr_t x;
    // At 200 bits the rounding of the constant and of the reciprocal lies far below one unit at
    // 2^-44, and mpfr_mul_2si only shifts the exponent, so mpfr_get_ui makes the one rounding that
    // counts.
    mpfr_init2(x, 200);
    constant(x, MPFR_RNDN);
    if (reciprocal)
        mpfr_ui_div(x, 1, x, MPFR_RNDN);
    mpfr_mul_2si(x, x, scale, MPFR_RNDN);
    const uint64_t r = mpfr_get_ui(x, MPFR_RNDN);
    mpfr_clear(x);
    return r;
}

TEST(BlahKernelConstants, FixedPointConstantsHoldTheirRawPatterns)
{
    const BlahKernelConstants k;
    // log2(e) = 1/ln 2 at 2^-44 and ln 2 at 2^-23, rounded to nearest by MPFR
    // (the design gives 25380159564675 and 5814540).
    EXPECT_EQ(roundScaled(mpfr_const_log2, true, 44), k.k15_log2e.getBitString().get_bits(0, 57));
    EXPECT_EQ(25380159564675u, k.k15_log2e.getBitString().get_bits(0, 57));
    EXPECT_EQ(roundScaled(mpfr_const_log2, false, 23), k.k18_ln2.getBitString().get_bits(0, 23));
    EXPECT_EQ(5814540u, k.k18_ln2.getBitString().get_bits(0, 23));

    // Integers worked by hand: the raw field is value * 2^-offset.
    EXPECT_EQ(1u, k.k01_true.getBitString().get_bits(0, 1));
    EXPECT_EQ(0u, k.k04_false.getBitString().get_bits(0, 1));
    EXPECT_EQ(0u, k.k14_no_flags.getBitString().get_bits(0, 4));
    EXPECT_EQ(1u, k.k16_exp_one.getBitString().get_bits(0, 14));
    // 1023 is the same bias that roundToFloat41 adds to the exponent.
    EXPECT_EQ(1023u, k.k17_exp_bias.getBitString().get_bits(0, 14));
    EXPECT_EQ(uint64_t(1) << 40, k.k19_sig_one.getBitString().get_bits(0, 41));  // 1 at 2^-40
    EXPECT_EQ(0u, k.k20_exp_min.getBitString().get_bits(0, 14));
    // 2047 is the largest 11-bit exponent, held here in a 14-bit field.
    EXPECT_EQ(2047u, k.k21_exp_max.getBitString().get_bits(0, 14));
    EXPECT_EQ(0u, k.k22_sig_zero.getBitString().get_bits(0, 41));
    EXPECT_EQ(2047u, k.k23_exp_field_ones.getBitString().get_bits(0, 11));
    EXPECT_EQ(0u, k.k24_mant_field_zero.getBitString().get_bits(0, 40));
    // 2^48 needs a 49th bit, so the run-wrap constant and its neighbours are read at width 49.
    EXPECT_EQ(uint64_t(1) << 48, k.k54_run_wrap.getBitString().get_bits(0, 49));
    EXPECT_EQ(0u, k.k55_run_reset.getBitString().get_bits(0, 49));
    EXPECT_EQ(1u, k.k56_run_step.getBitString().get_bits(0, 49));
}

} // namespace
