#ifndef KELVRASIM_BLAHKERNEL_BLOCK4_H
#define KELVRASIM_BLAHKERNEL_BLOCK4_H

#include "kernels/BlahKernel/BlahKernel_Constants.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"

namespace kelvrasim {

// The node storage that pipeline block 4 of the BlahKernel graph owns: the
// high-correlation result hi_result, the regime flag |r| >= 0.7 and its delay
// to the final selection, the late copy a_late of a, and the two copies of b
// that feed phi_b and hk. The normal-CDF units phi_min, phi_a and phi_b and
// their exponential units keep their own lines. A line named X is the result
// line of X; the other names are those of the values they deliver. Other
// blocks read these lines directly (at offset 0 of the current cycle). Owned
// by the kernel; touched by the kernel's cycles (on the
// simulation thread or a member of the kernel's team) and its reset.
struct BlahKernelBlock4Nodes {
    typedef HWFloat<11, 41> Float;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

    // The unit phi_b is cut between blocks 4 and 5: block 4 runs |x|, its
    // taps, the sign and range tests and the exponential's argument, and
    // its exponential unit up to the selects and exp_field; block 5 the
    // continued fraction, the polynomials and the tail, and the unit's
    // mant_field and result (with the record's |x|, select and sign and
    // exponent field). (phi_min's cut between blocks 3 and 4 is block 3's.)
    static constexpr NormCdfUnit::NodeSet PHI_B_NODES_IN_BLOCK4 = NormCdfUnit::AX | NormCdfUnit::POS
        | NormCdfUnit::POS_D | NormCdfUnit::TAPS | NormCdfUnit::RANGE | NormCdfUnit::ARG;
    static constexpr ExpUnit::NodeSet PHI_B_EXP_NODES_IN_BLOCK5 = ExpUnit::MANT_FIELD | ExpUnit::OUT;

    // Copies the block's constants from the pool into its constant-node
    // registers; called once, by the kernel's constructor.
    void loadConstants(const BlahKernelConstants& k) { c_regime = k.k53_regime; }

    // Refills every pure delay line of the block with the default value of
    // its type; result lines and constant-node registers keep their values.
    void resetDelayLines()
    {
        hi_regime_d.fill(Bit());
        a_late.fill(Float());
        b_d1.fill(Float());
        b_d2.fill(Float());
    }

    // Constant nodes.
    Float c_regime;  // the pattern nearest 0.7: bound of the high-correlation regime

    // hi_result = hi_prod + phi_min, printed as "Kernel  Bivarcumnorm".
    DelayLine<Float, 13> hi_result;

    // hi_regime = (|r| >= 0.7), delayed to block 6's final selection.
    DelayLine<Bit, 3> hi_regime;
    DelayLine<Bit, 299> hi_regime_d;  // pure

    // a 190 cycles after its conversion is readable: the x of phi_a2.
    DelayLine<Float, 14> a_late;      // pure, fed by block 0's a (+180)

    // b 1 and 2 cycles after its conversion is readable (phi_b, b_sq, hk).
    DelayLine<Float, 2> b_d1;         // pure
    DelayLine<Float, 2> b_d2;         // pure
};

} // namespace kelvrasim

#endif
