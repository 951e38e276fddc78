#ifndef KELVRASIM_BLAHKERNEL_RECORDS_H
#define KELVRASIM_BLAHKERNEL_RECORDS_H

#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/HWRawBits.h"

namespace kelvrasim {

// The records that carry same-cycle values of the BlahKernel graph from one
// pipeline block to the next. BlahKernelBlockNVars is returned by block N - 1
// and read by block N within one kernel cycle; it is never kept. A field that
// a block does not use but a later block needs is passed on unchanged.

struct BlahKernelBlock1Vars {
    HWOffsetFix<1, 0, UNSIGNED> printf_enable;   // constant 1: enable of block 3's printf
    HWFloat<11, 41> gl_w1;                       // Gauss-Legendre weight of point 1
    HWRawBits<1> hi_ex_1_ovf_pos;                // exp unit of hi_ex_1, its depth-39 line
    HWRawBits<1> hi_ex_1_zero_a;                 // same unit, its depth-2 result line
    HWRawBits<1> hi_ex_1_ovf_neg;                // same unit, its depth-39 line
};

struct BlahKernelBlock2Vars {
    HWOffsetFix<1, 0, UNSIGNED> printf_enable;   // passed on
    HWOffsetFix<14, 0, TWOSCOMPLEMENT> exp_zero14;  // constant 0
};

// All but printf_enable belong to the exponential unit of hi_eh_4.
struct BlahKernelBlock3Vars {
    HWOffsetFix<1, 0, UNSIGNED> printf_enable;   // passed on; used by block 3
    HWOffsetFix<57, -44, TWOSCOMPLEMENT> hi_eh_4_y;      // its depth-13 result line
    HWOffsetFix<14, 0, TWOSCOMPLEMENT> hi_eh_4_int14;    // sign extension of int13 (depth-38 line)
    HWOffsetFix<14, 0, TWOSCOMPLEMENT> hi_eh_4_carry_inc;  // constant 1
    HWOffsetFix<14, 0, TWOSCOMPLEMENT> hi_eh_4_bias;       // constant 1023
    HWOffsetFix<10, -21, UNSIGNED> hi_eh_4_idx_a;          // bits 32..23 of hi_eh_4_y
};

struct BlahKernelBlock4Vars {
    HWOffsetFix<1, 0, UNSIGNED> printf_enable;   // constant 1: enable of block 4's printf
    HWFloat<11, 41> lo_sum0;                     // constant 0.0; passed on to block 6
    HWFloat<11, 41> phi_min_ax;                  // |x| of the normal CDF unit phi_min
    HWOffsetFix<1, 0, UNSIGNED> phi_min_e14_low; // its exp unit, depth-2 result line
    HWOffsetFix<1, 0, UNSIGNED> phi_min_x_pos_d; // its exp unit, depth-17 line
};

struct BlahKernelBlock5Vars {
    HWFloat<11, 41> lo_sum0;                     // passed on
    HWOffsetFix<1, 0, UNSIGNED> out_enable;      // not io_output_force_disabled
    HWFloat<11, 41> phi_b_ax;                    // |b| for the unit phi_b
    HWRawBits<2> phi_b_exp_select;               // bit 1 underflow, bit 0 overflow
    HWRawBits<12> phi_b_exp_high;                // sign (bit 11) and exponent of the exp result
};

struct BlahKernelBlock6Vars {
    HWFloat<11, 41> lo_sum0;                     // passed on
    HWOffsetFix<1, 0, UNSIGNED> out_enable;      // passed on
    HWFloat<11, 41> gl_w4;                       // Gauss-Legendre weight of point 4
    HWOffsetFix<57, -44, TWOSCOMPLEMENT> lo_ex4_y;   // exp unit lo_ex4, depth-13 result line
    HWOffsetFix<13, 0, TWOSCOMPLEMENT> lo_ex4_n;     // its integer part, same cycle
};

} // namespace kelvrasim

#endif
