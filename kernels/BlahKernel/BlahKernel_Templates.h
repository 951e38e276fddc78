#ifndef KELVRASIM_BLAHKERNEL_TEMPLATES_H
#define KELVRASIM_BLAHKERNEL_TEMPLATES_H

#include <cstdint>

#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/HWRawBits.h"

#include "kernels/BlahKernel/BlahKernel_Constants.h"

namespace kelvrasim {

// |x| as the graph forms it: the sign bit replaced by 0; exponent and
// mantissa (of a NaN too) kept. Same-cycle: it owns no line.
inline HWFloat<11, 41> absFloat(const HWFloat<11, 41>& x)
{
    return HWFloat<11, 41>(false, x.getExponent(), x.getMantissa());
}

// The graph's two-way selector: the 1-bit select read as an integer, 0
// takes in0 and 1 takes in1; any other value (impossible for one bit)
// yields the type's default value.
template <typename T>
inline T mux2(const HWOffsetFix<1, 0, UNSIGNED>& select, const T& in0, const T& in1)
{
    switch (select.getValueAsLong()) {
    case 0:
        return in0;
    case 1:
        return in1;
    default:
        return T();
    }
}

// One delay line of the kernel's dataflow graph: a ring of D values indexed
// by the kernel's cycle counter. The owning node writes once per cycle at
// slot (cycle + D - 1) mod D; every reader reads slot cycle mod D, so a value
// written when the counter is c is read when it is c + D - 1 and overwritten
// at c + D. Nothing is shifted per cycle. A result line of a node of latency L
// has depth L + 1; a pure delay of d cycles has depth d + 1.
//
// The counter is never negative, so the remainders are plain remainders.
template <typename T, int D>
class DelayLine {
    static_assert(D >= 2, "a delay line holds at least two slots");

public:
    static constexpr int DEPTH = D;

    // The value written D - 1 cycles ago (slot cycle mod D).
    const T& read(int64_t cycle) const { return m_slots[cycle % D]; }

    // Stores this cycle's value for the reader D - 1 cycles from now.
    void write(int64_t cycle, const T& value) { m_slots[(cycle + D - 1) % D] = value; }

    // Sets every slot to the value (the reset of pure delay lines).
    void fill(const T& value)
    {
        for (T& slot : m_slots)
            slot = value;
    }

private:
    T m_slots[D] = {};
};

// The kernel's table-based exponential: exp(x) of a HWFloat<11,41>, fully
// pipelined over 60 cycles. Each step of the schedule has an offset k
// (0..59) from the cycle t in which the unit reads its input; the step of
// offset k works, in cycle c, on the input read in cycle c - k, and keeps its
// result in the unit's own delay lines, which its consumers read k' - k
// cycles later. The result of the input read in cycle t is readable from
// cycle t + 60.
//
// In fixed point: y = x * log2(e) is split into floor(y) and a 44-bit
// fraction; tables A, B and C give 2^f - 1 for the fraction's top 21 bits,
// ln 2 times the low 23 bits approximates the rest, and three exact
// products rebuild 2^frac(y) - 1, rounded to the 40 mantissa bits. Overflow
// gives +infinity, underflow +0.0; the result sign is always 0.
//
// The kernel owns all instances and calls run() from its pipeline blocks on
// the simulation thread; an instance that the block partition cuts in two
// is run in two calls of the same cycle with adjacent step ranges.
class ExpUnit {
public:
    typedef HWFloat<11, 41> Float;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;
    typedef HWOffsetFix<57, -44, TWOSCOMPLEMENT> Fix57;
    typedef HWOffsetFix<14, 0, TWOSCOMPLEMENT> Exp14;

    static constexpr int ROM_A_SIZE = 1024;
    static constexpr int ROM_B_SIZE = 1024;
    static constexpr int ROM_C_SIZE = 2;
    // Offset of the last step; the result is read LATENCY cycles after the input.
    static constexpr int LAST_STEP = 59;
    static constexpr int LATENCY = 60;

    // Every line holds its type's default value; the constants and tables
    // are 0 until loadConstants and BlahKernel::loadExpTables fill them.
    ExpUnit();

    // Copies the unit's constant nodes from the kernel's constant pool.
    void loadConstants(const BlahKernelConstants& k);

    // Evaluates, for the cycle counter value `cycle`, every step whose
    // offset k lies in [firstStep, lastStep]. x is the unit's input of this
    // cycle and is used only by the steps of offset 0.
    // Requires: 0 <= firstStep, lastStep <= LAST_STEP.
    void run(int64_t cycle, const Float& x, int firstStep, int lastStep);

    // The result line (depth 2) at offset 0: exp of the input read in cycle
    // `cycle` - 60.
    const Float& out(int64_t cycle) const { return m_out.read(cycle); }

    // Refills the unit's pure delay lines with their types' default values,
    // as the kernel's reset does; the result lines keep their contents.
    void resetDelayLines();

    // Values of the unit as its lines deliver them in `cycle` (offset 0),
    // or computed from such a value in the same cycle, for the block records
    // that carry them across a cut. The comment names the step that reads
    // them and the offset at which it does.
    HWRawBits<1> getOvfPosD(int64_t cycle) const;  // ovf_pos after 39 cycles (zero_a, t+57)
    HWRawBits<1> getOvfNegD(int64_t cycle) const;  // ovf_neg after 39 cycles (inf_a, t+57)
    HWRawBits<1> getZeroA(int64_t cycle) const;    // zero_a (zero_sel, t+58)
    Bit getXPosD(int64_t cycle) const;             // x_pos after 18 cycles (ovf_pos, t+18)
    Bit getXNegD(int64_t cycle) const;             // x_neg after 18 cycles (ovf_neg, t+18)
    Bit getFlagMul(int64_t cycle) const;           // flag_mul (ovf_pos, ovf_neg, t+18)
    Fix57 getY(int64_t cycle) const;               // y (the split, t+18)
    HWOffsetFix<13, 0, TWOSCOMPLEMENT> getInt13(int64_t cycle) const;  // floor of getY (t+18)
    HWOffsetFix<10, -21, UNSIGNED> getIdxA(int64_t cycle) const;       // bits 32..23 of getY (t+18)
    Exp14 getInt14(int64_t cycle) const;           // int13 after 37 cycles, sign-extended (e14, t+55)
    HWOffsetFix<41, -40, UNSIGNED> getM41(int64_t cycle) const;  // m41 (carry, t+54)
    Bit getCarry(int64_t cycle) const;             // carry (e14, mant_mux, t+55)
    Exp14 getE14(int64_t cycle) const;             // e14 (range tests, t+56)
    Bit getE14Low(int64_t cycle) const;            // e14 < 0 (zero_a, t+57)
    HWOffsetFix<41, -40, UNSIGNED> getMantMux(int64_t cycle) const;  // mant_mux (mant_field, t+56)
    HWRawBits<2> getSelect(int64_t cycle) const;   // 2 * zero_sel + inf_sel (out, t+59)
    HWRawBits<12> getExpHigh(int64_t cycle) const; // sign 0 above exp_field after 3 cycles (out, t+59)

    // The unit's exponent constants: 0 (lower bound and unselected input),
    // 1 (carry increment) and 1023 (bias).
    const Exp14& getZeroExponent() const { return m_zero_exp; }
    const Exp14& getCarryIncrement() const { return m_carry_inc; }
    const Exp14& getBias() const { return m_bias; }

    // The tables, filled by BlahKernel::loadExpTables; the pipeline only
    // reads them.
    HWOffsetFix<30, -41, UNSIGNED> m_rom_a[ROM_A_SIZE];
    HWOffsetFix<40, -41, UNSIGNED> m_rom_b[ROM_B_SIZE];
    HWOffsetFix<41, -41, UNSIGNED> m_rom_c[ROM_C_SIZE];

private:
    typedef HWRawBits<1> Raw1;
    typedef HWOffsetFix<10, 0, UNSIGNED> Index10;

    void stepConvert(int64_t c, const Float& x);  // offset 0
    void stepSignDelays(int64_t c);               // offset 2
    void stepMultiply(int64_t c);                 // offset 6
    void stepSplit(int64_t c);                    // offset 18
    void stepFlagDelays(int64_t c);               // offset 19
    void stepRomC(int64_t c);                     // offset 21
    void stepRoundD(int64_t c);                   // offset 22
    void stepProdC(int64_t c);                    // offset 23
    void stepSumC(int64_t c);                     // offset 28
    void stepSumC2RomB(int64_t c);                // offset 29
    void stepRoundP(int64_t c);                   // offset 30
    void stepProdB(int64_t c);                    // offset 31
    void stepSumB(int64_t c);                     // offset 39
    void stepSumB2RomA(int64_t c);                // offset 40
    void stepRoundQ(int64_t c);                   // offset 41
    void stepProdA(int64_t c);                    // offset 42
    void stepSumA(int64_t c);                     // offset 50
    void stepSumA2(int64_t c);                    // offset 51
    void stepRoundR(int64_t c);                   // offset 52
    void stepRoundM(int64_t c);                   // offset 53
    void stepCarry(int64_t c);                    // offset 54
    void stepExponent(int64_t c);                 // offset 55
    void stepRange(int64_t c);                    // offset 56
    void stepRangeFlags(int64_t c);               // offset 57
    void stepSelects(int64_t c);                  // offset 58
    void stepResult(int64_t c);                   // offset 59

    // Constant nodes of the instance, from the pool.
    Fix57 m_log2e;
    HWOffsetFix<23, -23, UNSIGNED> m_ln2;
    HWOffsetFix<41, -40, UNSIGNED> m_one;        // the carry threshold
    HWOffsetFix<41, -40, UNSIGNED> m_mant_zero;  // the mantissa after a carry
    Exp14 m_zero_exp;
    Exp14 m_carry_inc;
    Exp14 m_bias;
    Exp14 m_exp_limit;                           // 2047
    Bit m_selector;                              // 1: select of two exponent selectors
    HWOffsetFix<4, 0, UNSIGNED> m_no_flags;      // the conversion's flags when none is raised
    Bit m_result_sign;                           // 0
    Float m_zero_float;                          // sign threshold and zero result
    Float m_infinity;                            // assembled from the infinity fields

    // Lines in schedule order; the comment gives the writing step's offset.
    DelayLine<Fix57, 7> m_xf;                                   // 0
    DelayLine<Bit, 7> m_flag_cast;                              // 0
    DelayLine<Bit, 3> m_x_pos;                                  // 0
    DelayLine<Bit, 3> m_x_neg;                                  // 0
    DelayLine<Bit, 17> m_x_pos_d;                               // 2, pure
    DelayLine<Bit, 17> m_x_neg_d;                               // 2, pure
    DelayLine<Fix57, 13> m_y;                                   // 6
    DelayLine<Bit, 13> m_flag_mul;                              // 6
    DelayLine<HWOffsetFix<13, 0, TWOSCOMPLEMENT>, 38> m_int13_d;  // 18, pure
    DelayLine<Index10, 23> m_idx_a_d;                           // 18, pure
    DelayLine<Index10, 12> m_idx_b_d;                           // 18, pure
    DelayLine<Bit, 4> m_idx_c_d;                                // 18, pure
    DelayLine<HWOffsetFix<46, -67, UNSIGNED>, 5> m_d46;         // 18
    DelayLine<Raw1, 2> m_ovf_pos;                               // 18
    DelayLine<Raw1, 2> m_ovf_neg;                               // 18
    DelayLine<Raw1, 39> m_ovf_pos_d;                            // 19, pure
    DelayLine<Raw1, 39> m_ovf_neg_d;                            // 19, pure
    DelayLine<HWOffsetFix<41, -41, UNSIGNED>, 3> m_rom_c_out;   // 21
    DelayLine<HWOffsetFix<23, -44, UNSIGNED>, 2> m_d23;         // 22
    DelayLine<HWOffsetFix<64, -85, UNSIGNED>, 6> m_prod_c;      // 23
    DelayLine<HWOffsetFix<41, -41, UNSIGNED>, 6> m_rom_c_d;     // 23, pure
    DelayLine<HWOffsetFix<23, -44, UNSIGNED>, 7> m_d23_d;       // 23, pure
    DelayLine<HWOffsetFix<86, -85, UNSIGNED>, 2> m_sum_c;       // 28
    DelayLine<HWOffsetFix<86, -85, UNSIGNED>, 2> m_sum_c2;      // 29
    DelayLine<HWOffsetFix<40, -41, UNSIGNED>, 3> m_rom_b_out;   // 29
    DelayLine<HWOffsetFix<45, -44, UNSIGNED>, 2> m_p45;         // 30
    DelayLine<HWOffsetFix<85, -85, UNSIGNED>, 9> m_prod_b;      // 31
    DelayLine<HWOffsetFix<40, -41, UNSIGNED>, 9> m_rom_b_d;     // 31, pure
    DelayLine<HWOffsetFix<45, -44, UNSIGNED>, 10> m_p45_d;      // 31, pure
    DelayLine<HWOffsetFix<86, -85, UNSIGNED>, 2> m_sum_b;       // 39
    DelayLine<HWOffsetFix<87, -85, UNSIGNED>, 2> m_sum_b2;      // 40
    DelayLine<HWOffsetFix<30, -41, UNSIGNED>, 3> m_rom_a_out;   // 40
    DelayLine<HWOffsetFix<46, -44, UNSIGNED>, 2> m_q46;         // 41
    DelayLine<HWOffsetFix<76, -85, UNSIGNED>, 9> m_prod_a;      // 42
    DelayLine<HWOffsetFix<30, -41, UNSIGNED>, 9> m_rom_a_d;     // 42, pure
    DelayLine<HWOffsetFix<46, -44, UNSIGNED>, 10> m_q46_d;      // 42, pure
    DelayLine<HWOffsetFix<77, -85, UNSIGNED>, 2> m_sum_a;       // 50
    DelayLine<HWOffsetFix<88, -85, UNSIGNED>, 2> m_sum_a2;      // 51
    DelayLine<HWOffsetFix<47, -44, UNSIGNED>, 2> m_r47;         // 52
    DelayLine<HWOffsetFix<41, -40, UNSIGNED>, 2> m_m41;         // 53
    DelayLine<Bit, 2> m_carry;                                  // 54
    DelayLine<HWOffsetFix<41, -40, UNSIGNED>, 2> m_m41_d;       // 54, pure
    DelayLine<Exp14, 2> m_e14;                                  // 55
    DelayLine<HWOffsetFix<41, -40, UNSIGNED>, 2> m_mant_mux;    // 55
    DelayLine<Bit, 2> m_e14_low;                                // 56
    DelayLine<Bit, 2> m_e14_high;                               // 56
    DelayLine<HWRawBits<11>, 4> m_exp_field_d;                  // 56, pure
    DelayLine<HWRawBits<40>, 4> m_mant_field_d;                 // 56, pure
    DelayLine<Raw1, 2> m_zero_a;                                // 57
    DelayLine<Raw1, 2> m_inf_a;                                 // 57
    DelayLine<Raw1, 2> m_ovf_pos_d2;                            // 57, pure
    DelayLine<Raw1, 2> m_ovf_neg_d2;                            // 57, pure
    DelayLine<Raw1, 2> m_zero_sel;                              // 58
    DelayLine<Raw1, 2> m_inf_sel;                               // 58
    DelayLine<Float, 2> m_out;                                  // 59
};

// The kernel's univariate standard normal distribution function
// phi(x) = P(X <= x) of a HWFloat<11,41>, fully pipelined over 345 cycles:
// for |x| < 7.0710678118666692 a rational approximation
// exp(-x^2/2) P(|x|) / Q(|x|), otherwise a continued fraction, 0 beyond 37,
// reflected to 1 - phi(-|x|) for x > 0. Both paths and all range tests are
// evaluated every cycle; multiplexers choose at the end. Each step has a
// time offset k (0..344) from the cycle in which the unit reads x, as for
// ExpUnit; exp(-x^2/2) comes from the ExpUnit bound at construction, whose
// steps run at offsets 180..239 of this unit.
//
// Owned and run by the kernel on the simulation thread, like ExpUnit.
class NormCdfUnit {
public:
    typedef HWFloat<11, 41> Float;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

    static constexpr int LAST_STEP = 344;
    static constexpr int LATENCY = 345;
    // Offset at which the bound exponential unit reads its argument.
    static constexpr int EXP_START = 180;

    // Binds the instance to its exponential unit, which it runs but does
    // not own. Requires: exp outlives this unit and serves no other.
    explicit NormCdfUnit(ExpUnit& exp);

    // Copies the unit's constant nodes from the kernel's constant pool (the
    // bound exponential unit loads its own).
    void loadConstants(const BlahKernelConstants& k);

    // Evaluates, for the cycle counter value `cycle`, every step whose time
    // offset lies in [firstStep, lastStep], the bound exponential unit's
    // steps included. x is used only by the steps of offset 0.
    // Requires: 0 <= firstStep, lastStep <= LAST_STEP.
    void run(int64_t cycle, const Float& x, int firstStep, int lastStep);

    // The result line (depth 2) at offset 0: phi of the x read in cycle
    // `cycle` - 345.
    const Float& out(int64_t cycle) const { return m_out.read(cycle); }

    // Refills the pure delay lines (the taps of |x|, the delays of pos, big,
    // small, rat and cum) with their default values; result lines keep
    // their contents. The bound exponential unit is reset by its owner.
    void resetDelayLines();

    // Values as the unit's lines deliver them in `cycle` (offset 0).
    // Tap n of |x| (n one of 57, 84, 96, 108, 114, 120, 132, 144, 156, 167,
    // 168, 171, 180, 192, 204, 216, 228): |x| of the input read n cycles ago.
    // Throws: SimException for any other n.
    const Float& getAxTap(int n, int64_t cycle) const;
    Bit getPosD(int64_t cycle) const;    // x > 0, read by out at 344
    Bit getBigD(int64_t cycle) const;    // |x| > 37, read by cum at 331
    Bit getSmallD(int64_t cycle) const;  // |x| < lim, read by cum0 at 330
    const Float& getArg(int64_t cycle) const { return m_arg.read(cycle); }  // -x^2/2, read at 180
    const Float& getExpo(int64_t cycle) const { return m_exp.out(cycle); }  // exp(-x^2/2), read at 240
    ExpUnit& getExpUnit() { return m_exp; }

private:
    void stepFront(int64_t c, const Float& x);  // offset 0: ax, pos, cf0
    void stepTaps(int64_t c, int first, int last);
    void stepContinuedFraction(int64_t c, int first, int last);
    void stepPolynomials(int64_t c, int first, int last);
    void stepRangeAndExpArg(int64_t c, int first, int last);
    void stepTail(int64_t c, int first, int last);  // offsets 240..344

    ExpUnit& m_exp;

    // Constant nodes of the instance.
    Float m_zero, m_half, m_c065, m_one, m_two, m_three, m_four, m_sqrt2pi, m_big_limit, m_small_limit;
    Float m_p[7];
    Float m_q[8];

    // Time 0.
    DelayLine<Float, 58> m_ax_d57;  // pure: the first tap, written at 0
    DelayLine<Bit, 3> m_pos;
    DelayLine<Bit, 343> m_pos_d;    // pure, written at 2
    DelayLine<Float, 13> m_cf0;

    // The chain of taps of |x|, each fed by the one before (pure).
    DelayLine<Float, 28> m_ax_d84;
    DelayLine<Float, 13> m_ax_d96;
    DelayLine<Float, 13> m_ax_d108;
    DelayLine<Float, 7> m_ax_d114;
    DelayLine<Float, 7> m_ax_d120;
    DelayLine<Float, 13> m_ax_d132;
    DelayLine<Float, 13> m_ax_d144;
    DelayLine<Float, 13> m_ax_d156;
    DelayLine<Float, 12> m_ax_d167;
    DelayLine<Float, 2> m_ax_d168;
    DelayLine<Float, 4> m_ax_d171;
    DelayLine<Float, 10> m_ax_d180;
    DelayLine<Float, 13> m_ax_d192;
    DelayLine<Float, 13> m_ax_d204;
    DelayLine<Float, 13> m_ax_d216;
    DelayLine<Float, 13> m_ax_d228;

    // Range tests and the exponential's argument.
    DelayLine<Bit, 3> m_big;         // 228
    DelayLine<Bit, 3> m_small;       // 228
    DelayLine<Bit, 102> m_big_d;     // 230, pure
    DelayLine<Bit, 101> m_small_d;   // 230, pure
    DelayLine<Float, 13> m_nsq;      // 167
    DelayLine<Float, 2> m_arg;       // 179

    // Continued fraction.
    DelayLine<Float, 46> m_cfq1;     // 12
    DelayLine<Float, 13> m_cf1;      // 57
    DelayLine<Float, 46> m_cfq2;     // 69
    DelayLine<Float, 13> m_cf2;      // 114
    DelayLine<Float, 46> m_cfq3;     // 126
    DelayLine<Float, 13> m_cf3;      // 171
    DelayLine<Float, 46> m_cfq4;     // 183
    DelayLine<Float, 13> m_cf4;      // 228
    DelayLine<Float, 46> m_cfr;      // 240
    DelayLine<Float, 46> m_tail;     // 285

    // Horner chains: m_pn[i] is p(i+1), written at 96 + 12 i; m_qn[i] is
    // q(i+1), written at 84 + 12 i.
    DelayLine<Float, 13> m_pn[12];
    DelayLine<Float, 13> m_qn[14];
    DelayLine<Float, 13> m_num;      // 240
    DelayLine<Float, 46> m_rat;      // 252
    DelayLine<Float, 34> m_rat_d;    // 297, pure

    // Selection.
    DelayLine<Float, 2> m_cum0;      // 330
    DelayLine<Float, 2> m_cum;       // 331
    DelayLine<Float, 13> m_cum_d;    // 332, pure
    DelayLine<Float, 13> m_comp;     // 332
    DelayLine<Float, 2> m_out;       // 344
};

// The lines of one complete low-correlation Gauss point (points 1 to 3 in
// block 5, point 5 in block 6): the values lo_t_i to lo_term_i of the graph,
// named without the point's number. lo_t is a product of latency TDepth - 1
// (1 for the abscissa 0.5, else 12). Owned by a block's node storage.
template <int TDepth>
struct BlahKernelLoPoint {
    typedef HWFloat<11, 41> Float;

    // One cycle of the point: lo_t = r * gx, lo_s = 1 - lo_t * lo_t, the
    // quotient (lo_t * hk - hs) / lo_s into the exponential unit exp, and
    // lo_term = (gw * exp(quotient)) / sqrt(lo_s). r, hk and hs are the
    // values of this cycle as their lines deliver them.
    void run(int64_t c, const Float& r, const Float& gx, const Float& hk, const Float& hs, const Float& one,
             const Float& gw, ExpUnit& exp);

    void resetDelayLines() { lo_rs_d.fill(Float()); }

    DelayLine<Float, TDepth> lo_t;
    DelayLine<Float, 13> lo_th;
    DelayLine<Float, 13> lo_num;
    DelayLine<Float, 13> lo_tsq;
    DelayLine<Float, 13> lo_s;
    DelayLine<Float, 46> lo_q;
    DelayLine<Float, 13> lo_we;
    DelayLine<Float, 46> lo_rs;
    DelayLine<Float, 73> lo_rs_d;  // pure
    DelayLine<Float, 46> lo_term;
};

} // namespace kelvrasim

#endif
