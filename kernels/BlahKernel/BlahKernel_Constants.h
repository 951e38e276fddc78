#ifndef KELVRASIM_BLAHKERNEL_CONSTANTS_H
#define KELVRASIM_BLAHKERNEL_CONSTANTS_H

#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/HWRawBits.h"

namespace kelvrasim {

// The constant pool of the BlahKernel model: the constants of its dataflow
// graph, each built once from its exact bit pattern (never from a decimal at
// run time), and the default values the kernel's reset gives its input
// state. The numbers in the member names are the constants' places in the
// pool. The kernel's constructor copies them into the constant-node
// registers of the pipeline blocks and of the exponential and normal-CDF
// units; the stage functions read the few without a register directly.
// Built by the kernel; read-only afterwards, on any thread.
struct BlahKernelConstants {
    // Builds every constant from its pattern.
    BlahKernelConstants();

    // Flags and the cleared exception record.
    HWOffsetFix<1, 0, UNSIGNED> k01_true;
    HWFloat<11, 41> k02_c_lh1;        // ~0.13298076, high-correlation coefficient
    HWOffsetFix<1, 0, UNSIGNED> k04_false;
    HWFloat<11, 41> k05_zero;
    HWFloat<11, 41> k06_one;
    HWFloat<11, 41> k07_three;
    HWFloat<11, 41> k08_half;         // middle Gauss-Legendre point
    HWFloat<11, 41> k09_eighth;       // read directly by block 0
    HWFloat<11, 41> k10_two;          // read directly by block 0
    HWFloat<11, 41> k11_half;         // read directly by the stage functions
    HWFloat<11, 41> k12_cdf_sat;      // 37: the normal CDF saturates beyond it
    HWFloat<11, 41> k13_cdf_switch;   // ~7.0710678: rational / continued fraction
    HWOffsetFix<4, 0, UNSIGNED> k14_no_flags;

    // Exponential units.
    HWOffsetFix<57, -44, TWOSCOMPLEMENT> k15_log2e;
    HWOffsetFix<14, 0, TWOSCOMPLEMENT> k16_exp_one;
    HWOffsetFix<14, 0, TWOSCOMPLEMENT> k17_exp_bias;   // 1023
    HWOffsetFix<23, -23, UNSIGNED> k18_ln2;
    HWOffsetFix<41, -40, UNSIGNED> k19_sig_one;
    HWOffsetFix<14, 0, TWOSCOMPLEMENT> k20_exp_min;    // 0
    HWOffsetFix<14, 0, TWOSCOMPLEMENT> k21_exp_max;    // 2047
    HWOffsetFix<41, -40, UNSIGNED> k22_sig_zero;
    HWOffsetFix<11, 0, UNSIGNED> k23_exp_field_ones;
    HWOffsetFix<40, 0, UNSIGNED> k24_mant_field_zero;

    // Univariate normal CDF: continued fraction, then the rational
    // approximation's numerator (degree 6 down to 0) and denominator
    // (degree 7 down to 0).
    HWFloat<11, 41> k25_cf_two;
    HWFloat<11, 41> k26_cf_four;
    HWFloat<11, 41> k27_cf_start;     // ~0.65
    HWFloat<11, 41> k28_sqrt_2pi;
    HWFloat<11, 41> k29_p6, k30_p5, k31_p4, k32_p3, k33_p2, k34_p1, k35_p0;
    HWFloat<11, 41> k36_q7, k37_q6, k38_q5, k39_q4, k40_q3, k41_q2, k42_q1, k43_q0;

    // Bivariate quadrature.
    HWFloat<11, 41> k44_c_lh2;        // ~0.053051647
    HWFloat<11, 41> k45_gl_w1;        // weight of points 1 and 5
    HWFloat<11, 41> k46_gl_x1;
    HWFloat<11, 41> k47_e0_bound;     // ~1e-12
    HWFloat<11, 41> k48_gl_w2;        // weight of points 2 and 4
    HWFloat<11, 41> k49_gl_x2;
    HWFloat<11, 41> k50_gl_w3;
    HWFloat<11, 41> k51_gl_x4;
    HWFloat<11, 41> k52_gl_x5;
    HWFloat<11, 41> k53_regime;       // ~0.7: bound on |r|

    // Run-cycle counter: wrap value 2^48, restart value 0, step 1.
    HWOffsetFix<49, 0, UNSIGNED> k54_run_wrap;
    HWOffsetFix<49, 0, UNSIGNED> k55_run_reset;
    HWOffsetFix<49, 0, UNSIGNED> k56_run_step;

    // Reset values of the input state: the default values (all bits 0) of
    // the request flags and the hold registers.
    HWFloat<11, 53> d_float53;
    HWOffsetFix<1, 0, UNSIGNED> d_fix1;
};

} // namespace kelvrasim

#endif
