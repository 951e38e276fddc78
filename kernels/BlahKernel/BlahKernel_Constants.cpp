/*
 * Builds the kernel's constant pool by turning fixed bit patterns into hardware-typed values. Two
 * local helpers wrap a 64-bit literal in an unsigned varint of the target width and construct an
 * HWFloat<11, 41> or an HWOffsetFix from it. The constructor's initializer list applies them to
 * the pooled members in declaration order. The reset defaults d_float53 and d_fix1 get no
 * initializer here, so they take their types' default construction.
 */
#include "kernels/BlahKernel/BlahKernel_Constants.h"

#include <cstdint>

namespace kelvrasim {

namespace {

// A floating-point constant from its 52-bit pattern: sign in bit 51,
// exponent in bits 50..40, mantissa in bits 39..0.
HWFloat<11, 41> f41(uint64_t pattern)
{
    // The pattern passes through unsigned long into a 52-bit varint: one sign bit, 11 exponent
    // bits and 40 stored mantissa bits, laid out as above. This is why every float literal in the
    // list has at most 13 hex digits.
    return HWFloat<11, 41>(varint_u<52>(static_cast<unsigned long>(pattern)));
}

// A fixed-point constant from its W-bit raw pattern.
template <unsigned int W, int O, SignMode S>
HWOffsetFix<W, O, S> fix(uint64_t pattern)
{
    // The varint width follows W, and the pattern is taken as raw bits, not as a value. The offset
    // O and the sign mode act only through the type, so fix<23, -23, UNSIGNED> is given the
    // integer pattern of a 23-bit fraction.
    return HWOffsetFix<W, O, S>(varint_u<W>(static_cast<unsigned long>(pattern)));
}

} // namespace

// Some members repeat one pattern but stay separate, such as k08_half and k11_half, or k10_two and
// k25_cf_two. Changing one of them leaves its twin as it was.
BlahKernelConstants::BlahKernelConstants()
    : k01_true(fix<1, 0, UNSIGNED>(0x1)),
      k02_c_lh1(f41(0x3fc1058377994)),
      k04_false(fix<1, 0, UNSIGNED>(0x0)),
      k05_zero(f41(0x0000000000000)),
      k06_one(f41(0x3ff0000000000)),
      k07_three(f41(0x4008000000000)),
      k08_half(f41(0x3fe0000000000)),
      k09_eighth(f41(0x3fc0000000000)),
      k10_two(f41(0x4000000000000)),
      k11_half(f41(0x3fe0000000000)),
      k12_cdf_sat(f41(0x4042800000000)),
      k13_cdf_switch(f41(0x401c48c6001f1)),
      k14_no_flags(fix<4, 0, UNSIGNED>(0x0)),
      k15_log2e(fix<57, -44, TWOSCOMPLEMENT>(0x171547652b83)),
      k16_exp_one(fix<14, 0, TWOSCOMPLEMENT>(0x1)),
      k17_exp_bias(fix<14, 0, TWOSCOMPLEMENT>(0x3ff)),
      k18_ln2(fix<23, -23, UNSIGNED>(0x58b90c)),
      k19_sig_one(fix<41, -40, UNSIGNED>(0x10000000000)),
      k20_exp_min(fix<14, 0, TWOSCOMPLEMENT>(0x0)),
      k21_exp_max(fix<14, 0, TWOSCOMPLEMENT>(0x7ff)),
      k22_sig_zero(fix<41, -40, UNSIGNED>(0x0)),
      k23_exp_field_ones(fix<11, 0, UNSIGNED>(0x7ff)),
      k24_mant_field_zero(fix<40, 0, UNSIGNED>(0x0)),
      k25_cf_two(f41(0x4000000000000)),
      k26_cf_four(f41(0x4010000000000)),
      k27_cf_start(f41(0x3fe4ccccccccd)),
      k28_sqrt_2pi(f41(0x40040d931ff62)),
      k29_p6(f41(0x3fa20ded0b580)),
      k30_p5(f41(0x3fe66989be8ea)),
      k31_p4(f41(0x40197eeff2a87)),
      k32_p3(f41(0x4040f4d8cbb02)),
      k33_p2(f41(0x405c05131ca59)),
      k34_p1(f41(0x406ba6d5c7a29)),
      k35_p0(f41(0x406b869ea974c)),
      k36_q7(f41(0x3fb6a09e667f4)),
      k37_q6(f41(0x3ffc173673888)),
      k38_q5(f41(0x4030106df11bd)),
      k39_q4(f41(0x4055b1f78433a)),
      k40_q3(f41(0x4072890729ba8)),
      k41_q2(f41(0x4083eaab47fa1)),
      k42_q1(f41(0x4088ce9cb2989)),
      k43_q0(f41(0x407b869ea974c)),
      k44_c_lh2(f41(0x3fab2995e1ba5)),
      k45_gl_w1(f41(0x3f934e7957265)),
      k46_gl_x1(f41(0x3fa8049916e7d)),
      k47_e0_bound(f41(0x3d719799812df)),
      k48_gl_w2(f41(0x3fa380472f8bd)),
      k49_gl_x2(f41(0x3fcd89b7fa2cd)),
      k50_gl_w3(f41(0x3fa72db9f260a)),
      k51_gl_x4(f41(0x3fe89d920174d)),
      k52_gl_x5(f41(0x3fee7fb66e918)),
      k53_regime(f41(0x3fe6666666666)),
      k54_run_wrap(fix<49, 0, UNSIGNED>(0x1000000000000)),
      k55_run_reset(fix<49, 0, UNSIGNED>(0x0)),
      k56_run_step(fix<49, 0, UNSIGNED>(0x1))
{
}

} // namespace kelvrasim
