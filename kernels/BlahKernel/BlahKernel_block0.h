#ifndef KELVRASIM_BLAHKERNEL_BLOCK0_H
#define KELVRASIM_BLAHKERNEL_BLOCK0_H

#include "kernels/BlahKernel/BlahKernel_Constants.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"

namespace kelvrasim {

// The node storage that pipeline block 0 of the BlahKernel graph owns: the
// input rings and conversions of "a", "r" and "b", the set-up of the
// high-correlation branch (hi_b .. hi_ab), phi_dn's neighbours, hi_lh0 and
// the first Gauss point up to hi_xd_1. A line named X is the result line of
// value X; X_dN delivers X N cycles after X's node produced it (the node's
// latency included). Other blocks read these lines at offset 0 of the
// current cycle. The normal-CDF unit phi_dn and exponential units 1 to 3
// keep their own lines. Owned by the kernel; touched by the kernel's cycles (on the
// simulation thread or a member of the kernel's team) and its reset.
struct BlahKernelBlock0Nodes {
    typedef HWFloat<11, 41> F;
    typedef HWFloat<11, 53> F53;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

    // Exponential unit 3 (hi_ex_1) is cut between blocks 0 and 1: block 1
    // runs these of its nodes, from the copy of m41 on (taking ovf_pos,
    // ovf_neg and zero_a from the record), block 0 all the others.
    static constexpr ExpUnit::NodeSet EXP3_NODES_IN_BLOCK1 = ExpUnit::M41_D | ExpUnit::MANT_MUX | ExpUnit::E14_HIGH
        | ExpUnit::EXP_FIELD | ExpUnit::MANT_FIELD | ExpUnit::INF_A | ExpUnit::OVF_POS_D2 | ExpUnit::OVF_NEG_D2
        | ExpUnit::ZERO_SEL | ExpUnit::INF_SEL | ExpUnit::OUT;

    // Copies the block's constants from the pool into its constant-node
    // registers; called once, by the kernel's constructor.
    void loadConstants(const BlahKernelConstants& k);

    // Refills every pure delay line of the block with the default value of
    // its type; result lines and constant-node registers keep their values.
    void resetDelayLines();

    // Inputs: the hold register one cycle later, and its conversion. The
    // hold lines are written by the input nodes on the simulation thread and
    // read by the conversions, which may run up to INPUT_SLOTS - 2 cycles
    // behind on threads of the kernel's team.
    static constexpr int INPUT_SLOTS = 64;
    typedef DelayLine<F53, 2, INPUT_SLOTS> InputLine;
    InputLine a_in;
    InputLine r_in;
    InputLine b_in;
    // The conversions, on cache lines apart from the input lines.
    alignas(64) DelayLine<F, 4> a;
    DelayLine<F, 4> r;
    DelayLine<F, 4> b;

    // Result lines, in node order.
    DelayLine<Bit, 3> r_neg;
    DelayLine<F, 2> hi_b;
    DelayLine<F, 13> hi_amb;
    DelayLine<F, 13> r_sq;
    DelayLine<F, 13> hi_s;
    DelayLine<F, 46> hi_sq;
    DelayLine<F, 46> hi_dn;
    DelayLine<F, 13> hi_cdn;
    DelayLine<F, 13> hi_hk;
    DelayLine<F, 2> hi_hk8;
    DelayLine<F, 13> hi_aa;
    DelayLine<F, 2> hi_aa2;
    DelayLine<F, 13> hi_d2;
    DelayLine<F, 2> hi_dd;
    DelayLine<F, 13> hi_aadd;
    DelayLine<F, 13> hi_ab;
    DelayLine<F, 13> hi_cdnab;
    DelayLine<F, 13> phi_dn_c;
    DelayLine<F, 13> hi_lh_a;
    DelayLine<F, 46> hi_e1arg;
    DelayLine<F, 13> hi_aas;
    DelayLine<F, 13> hi_abaas;
    DelayLine<F, 13> hi_lh_b1;
    DelayLine<F, 13> hi_lh_b;
    DelayLine<F, 13> hi_lh0;
    DelayLine<F, 13> hi_r1_1;
    DelayLine<F, 13> hi_rr_1;
    DelayLine<F, 46> hi_xd_1;

    // Pure delay lines; chains are fed from the line before.
    DelayLine<F, 55> r_d57;
    DelayLine<F, 2> a_d4;
    DelayLine<F, 175> a_d178;
    DelayLine<F, 3> a_d180;
    DelayLine<F, 176> hi_b_d176;
    DelayLine<F, 3> hi_b_d178;
    DelayLine<F, 301> hi_dn_d345;
    DelayLine<F, 331> hi_s_d342;
    DelayLine<F, 25> hi_s_d366;
    DelayLine<F, 102> hi_sq_d146;
    DelayLine<F, 18> hi_hk_d29;
    DelayLine<F, 13> hi_hk_d41;
    DelayLine<F, 13> hi_hk_d53;
    DelayLine<F, 13> hi_hk_d65;
    DelayLine<F, 13> hi_hk_d77;
    DelayLine<F, 42> hi_hk_d118;
    DelayLine<F, 14> hi_hk8_d14;
    DelayLine<F, 24> hi_aa_d35;
    DelayLine<F, 273> hi_d2_d284;
    DelayLine<F, 13> hi_dd_d13;
    DelayLine<F, 13> hi_dd_d25;
    DelayLine<F, 13> hi_dd_d37;
    DelayLine<F, 13> hi_dd_d49;
    DelayLine<F, 34> hi_cdnab_d45;
    DelayLine<F, 37> hi_aas_d48;
    DelayLine<F, 22> hi_abaas_d33;
    DelayLine<F, 98> hi_lh0_d109;
    DelayLine<F, 173> hi_rr_1_d184;

    // Constant-node registers.
    F c_zero;
    F c_one;
    F c_half;
    F c_eighth;
    F c_two;
    F c_three;
    F c_cdn;       // 0.13298076000000947
    F c_lh_b;      // 0.053051646999989543
    F c_gl_x1;     // first Gauss-Legendre abscissa on [0,1]
    F c_gl_w1;     // its weight, for block 1
    Bit c_true;    // the printf enables
};

} // namespace kelvrasim

#endif
