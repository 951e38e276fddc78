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
// takes in0 and 1 takes in1 (one bit has no other value). Returns one of
// the operands, not a copy: use it within the expression that passes them.
template <typename T>
inline const T& mux2(const HWOffsetFix<1, 0, UNSIGNED>& select, const T& in0, const T& in1)
{
    return select.getBitString().get_bit(0) ? in1 : in0;
}

// One delay line of the kernel's dataflow graph: a ring of at least D
// values indexed by the kernel's cycle counter. The owning node writes once
// per cycle at slot (cycle + D - 1) mod S; every reader reads slot
// cycle mod S, so a value written when the counter is c is read when it is
// c + D - 1 and at no other time before it is overwritten at c + S. S is D
// rounded up to a power of two, so that each index is a mask rather than a
// remainder; the slots beyond D change no value that is read. Nothing is
// shifted per cycle. A result line of a node of latency L has depth L + 1;
// a pure delay of d cycles has depth d + 1.
//
// MinSlots, when larger than D, makes the ring at least that long, so that a
// reader on another thread may lag the writer by up to S - D cycles.
//
// The counter is never negative, so the masks are plain remainders.
template <typename T, int D, int MinSlots = 0>
class DelayLine {
    static_assert(D >= 2, "a delay line holds at least two slots");

    static constexpr int slotsFor(int depth)
    {
        int slots = 1;
        while (slots < depth)
            slots *= 2;
        return slots;
    }

public:
    static constexpr int DEPTH = D;
    static constexpr int SLOTS = slotsFor(D > MinSlots ? D : MinSlots);

    // The value written D - 1 cycles ago.
    const T& read(int64_t cycle) const { return m_slots[cycle & MASK]; }

    // The value written `delay` cycles ago, 1 <= delay <= D - 1: a tap of
    // the line (read is the tap D - 1). A value stays in its slot for S
    // cycles, so every tap of the depth still finds it.
    const T& tap(int64_t cycle, int delay) const { return m_slots[(cycle - delay + D - 1) & MASK]; }

    // Stores this cycle's value for the reader D - 1 cycles from now.
    void write(int64_t cycle, const T& value) { m_slots[(cycle + D - 1) & MASK] = value; }

    // Sets every slot to the value (the reset of pure delay lines).
    void fill(const T& value)
    {
        for (T& slot : m_slots)
            slot = value;
    }

private:
    static constexpr int64_t MASK = SLOTS - 1;

    T m_slots[SLOTS] = {};
};

// The kernel's table-based exponential: exp(x) of a HWFloat<11,41>, fully
// pipelined over 60 cycles. Each node of the schedule has an offset k
// (0..59) from the cycle t in which the unit reads its input; the node of
// offset k works, in cycle c, on the input read in cycle c - k, and keeps
// its result in the unit's own delay lines, which its consumers read k' - k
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
// the simulation thread or a member of its team; the nodes of one instance
// run on one thread at a time but for a cut one, whose two parts may run on
// two threads (each writes only its own nodes' lines). An instance that the block partition cuts in two
// is run in two calls of the same cycle with complementary node sets; the
// later call takes the values that cross the cut in the same cycle from
// the block record (Carried), and reads the earlier block's lines directly.
class alignas(64) ExpUnit {
public:
    typedef HWFloat<11, 41> Float;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;
    typedef HWOffsetFix<57, -44, TWOSCOMPLEMENT> Fix57;
    typedef HWOffsetFix<14, 0, TWOSCOMPLEMENT> Exp14;
    typedef HWOffsetFix<13, 0, TWOSCOMPLEMENT> Int13;
    typedef HWOffsetFix<10, -21, UNSIGNED> IndexA;

    static constexpr int ROM_A_SIZE = 1024;
    static constexpr int ROM_B_SIZE = 1024;
    static constexpr int ROM_C_SIZE = 2;
    // The result is read LATENCY cycles after the input.
    static constexpr int LATENCY = 60;

    // The nodes of the unit, one bit each, with their offsets; each writes
    // the line of the value it is named after (CONVERT writes xf and
    // flag_cast, MULTIPLY y and flag_mul, the PROD_ nodes their product and
    // the copies of its two operands).
    typedef uint64_t NodeSet;
    enum Node : NodeSet {
        CONVERT = NodeSet(1) << 0,  // 0
        X_POS = NodeSet(1) << 1,
        X_NEG = NodeSet(1) << 2,
        X_POS_D = NodeSet(1) << 3,  // 2
        X_NEG_D = NodeSet(1) << 4,
        MULTIPLY = NodeSet(1) << 5,  // 6
        INT13 = NodeSet(1) << 6,     // 18
        IDX_A = NodeSet(1) << 7,
        IDX_B = NodeSet(1) << 8,
        IDX_C = NodeSet(1) << 9,
        D46 = NodeSet(1) << 10,
        OVF_POS = NodeSet(1) << 11,
        OVF_NEG = NodeSet(1) << 12,
        OVF_POS_D = NodeSet(1) << 13,  // 19
        OVF_NEG_D = NodeSet(1) << 14,
        ROM_C = NodeSet(1) << 15,   // 21
        D23 = NodeSet(1) << 16,     // 22
        PROD_C = NodeSet(1) << 17,  // 23
        SUM_C = NodeSet(1) << 18,   // 28
        SUM_C2 = NodeSet(1) << 19,  // 29
        ROM_B = NodeSet(1) << 20,
        P45 = NodeSet(1) << 21,     // 30
        PROD_B = NodeSet(1) << 22,  // 31
        SUM_B = NodeSet(1) << 23,   // 39
        SUM_B2 = NodeSet(1) << 24,  // 40
        ROM_A = NodeSet(1) << 25,
        Q46 = NodeSet(1) << 26,     // 41
        PROD_A = NodeSet(1) << 27,  // 42
        SUM_A = NodeSet(1) << 28,   // 50
        SUM_A2 = NodeSet(1) << 29,  // 51
        R47 = NodeSet(1) << 30,     // 52
        M41 = NodeSet(1) << 31,     // 53
        CARRY = NodeSet(1) << 32,   // 54
        M41_D = NodeSet(1) << 33,
        E14 = NodeSet(1) << 34,     // 55
        MANT_MUX = NodeSet(1) << 35,
        E14_LOW = NodeSet(1) << 36,  // 56
        E14_HIGH = NodeSet(1) << 37,
        EXP_FIELD = NodeSet(1) << 38,
        MANT_FIELD = NodeSet(1) << 39,
        ZERO_A = NodeSet(1) << 40,  // 57
        INF_A = NodeSet(1) << 41,
        OVF_POS_D2 = NodeSet(1) << 42,
        OVF_NEG_D2 = NodeSet(1) << 43,
        ZERO_SEL = NodeSet(1) << 44,  // 58
        INF_SEL = NodeSet(1) << 45,
        OUT = NodeSet(1) << 46,  // 59
    };
    static constexpr NodeSet ALL_NODES = (NodeSet(1) << 47) - 1;

    // Values that cross a cut in the same cycle: each one given replaces,
    // for the nodes of this call, what they would read from the unit's own
    // line (or compute from y). The comment names the readers.
    struct Carried {
        const Fix57* y = nullptr;            // y at t+18: INT13 .. D46
        const Int13* int13 = nullptr;        // INT13
        const IndexA* idx_a = nullptr;       // IDX_A
        const Bit* x_pos_d = nullptr;        // OVF_POS
        const Exp14* int14 = nullptr;        // E14
        const Exp14* carry_inc = nullptr;    // E14
        const Exp14* bias = nullptr;         // E14
        const Exp14* zero_exp = nullptr;     // E14_LOW
        const Bit* e14_low = nullptr;        // ZERO_A
        const HWRawBits<1>* ovf_pos_d = nullptr;  // ZERO_A, OVF_POS_D2
        const HWRawBits<1>* ovf_neg_d = nullptr;  // INF_A, OVF_NEG_D2
        const HWRawBits<1>* zero_a = nullptr;     // ZERO_SEL
        const HWRawBits<2>* select = nullptr;     // OUT
        const HWRawBits<12>* exp_high = nullptr;  // OUT
    };

    // The three tables of 2^f - 1. Every unit reads one shared, read-only
    // set (BlahKernel::loadExpTables points a unit at it) instead of a copy
    // of its own: 22 copies would not stay in the cache.
    struct Tables {
        HWOffsetFix<30, -41, UNSIGNED> rom_a[ROM_A_SIZE];
        HWOffsetFix<40, -41, UNSIGNED> rom_b[ROM_B_SIZE];
        HWOffsetFix<41, -41, UNSIGNED> rom_c[ROM_C_SIZE];
    };

    // Every line holds its type's default value; the constants are 0 until
    // loadConstants fills them, and the tables read 0 until
    // BlahKernel::loadExpTables sets them.
    ExpUnit();

    // Copies the unit's constant nodes from the kernel's constant pool.
    void loadConstants(const BlahKernelConstants& k);

    // Evaluates, for the cycle counter value `cycle`, the nodes in `nodes`.
    // x is the unit's input of this cycle and is read only by CONVERT, X_POS
    // and X_NEG; `in` gives the values that cross a cut into this call.
    void run(int64_t cycle, const Float& x, NodeSet nodes, const Carried& in);
    void run(int64_t cycle, const Float& x, NodeSet nodes = ALL_NODES);

    // The result line (depth 2) at offset 0: exp of the input read in cycle
    // `cycle` - 60.
    const Float& out(int64_t cycle) const { return m_out.read(cycle); }

    // Refills the unit's pure delay lines with their types' default values,
    // as the kernel's reset does; the result lines keep their contents.
    void resetDelayLines();

    // Values of the unit as its lines deliver them in `cycle` (offset 0),
    // or computed from such a value in the same cycle, for the block records
    // that carry them across a cut. The comment names the node that reads
    // them.
    HWRawBits<1> getOvfPosD(int64_t cycle) const;  // ovf_pos after 39 cycles (ZERO_A, OVF_POS_D2)
    HWRawBits<1> getOvfNegD(int64_t cycle) const;  // ovf_neg after 39 cycles (INF_A, OVF_NEG_D2)
    HWRawBits<1> getZeroA(int64_t cycle) const;    // zero_a (ZERO_SEL)
    Bit getXPosD(int64_t cycle) const;             // x_pos after 18 cycles (OVF_POS)
    Fix57 getY(int64_t cycle) const;               // y (the split)
    Exp14 getInt14(int64_t cycle) const;           // int13 after 37 cycles, sign-extended (E14)
    Bit getE14Low(int64_t cycle) const;            // e14 < 0 (ZERO_A)
    HWRawBits<2> getSelect(int64_t cycle) const;   // 2 * zero_sel + inf_sel (OUT)
    HWRawBits<12> getExpHigh(int64_t cycle) const; // the result sign above exp_field (OUT)
    // The split's integer part and ROM-A index of a y, same-cycle.
    static Int13 int13Of(const Fix57& y);
    static IndexA idxAOf(const Fix57& y);

    // The unit's exponent constants: 0 (lower bound and unselected input),
    // 1 (carry increment) and 1023 (bias).
    const Exp14& getZeroExponent() const { return m_zero_exp; }
    const Exp14& getCarryIncrement() const { return m_carry_inc; }
    const Exp14& getBias() const { return m_bias; }

    // The tables the unit reads; `tables` must outlive the unit and stay
    // unchanged while it runs.
    void setTables(const Tables& tables) { m_tables = &tables; }
    const Tables& getTables() const { return *m_tables; }

private:
    typedef HWRawBits<1> Raw1;
    typedef HWOffsetFix<10, 0, UNSIGNED> Index10;

    // The body of run(). FIXED is the node set when it is known at compile
    // time (then `nodes` is ignored and every test of the set is decided
    // when the function is compiled), or 0 to take `nodes`. With FIXED ==
    // ALL_NODES nothing may be carried, which the caller has checked.
    template <NodeSet FIXED>
    void runNodes(int64_t c, const Float& x, NodeSet nodes, const Carried& in);

    // run() of a set other than ALL_NODES: the halves of the units that the
    // kernel's blocks cut have copies of their own, any other set takes
    // the general one.
    void runPart(int64_t c, const Float& x, NodeSet nodes, const Carried& in);

    // getInt14, getSelect and getExpHigh, inline for the unit's own steps.
    Exp14 int14At(int64_t c) const;
    HWRawBits<2> selectAt(int64_t c) const;
    HWRawBits<12> expHighAt(int64_t c) const;

    // The node groups of run(), by offset. stepSplit and stepExponent take
    // runNodes' FIXED: a copy of their own for each copy of runNodes is
    // inlined there, where one shared body was called out of line.
    void stepConvert(int64_t c, const Float& x, NodeSet nodes);  // 0
    void stepSignDelays(int64_t c, NodeSet nodes);                // 2
    void stepMultiply(int64_t c);                                 // 6
    template <NodeSet FIXED> void stepSplit(int64_t c, NodeSet nodes, const Carried& in);  // 18
    void stepFlagDelays(int64_t c, NodeSet nodes);                // 19
    void stepRoundD(int64_t c);                                   // 22
    void stepProdC(int64_t c);                                    // 23
    void stepSumC(int64_t c);                                     // 28
    void stepSumC2(int64_t c);                                    // 29
    void stepRoundP(int64_t c);                                   // 30
    void stepProdB(int64_t c);                                    // 31
    void stepSumB(int64_t c);                                     // 39
    void stepSumB2(int64_t c);                                    // 40
    void stepRoundQ(int64_t c);                                   // 41
    void stepProdA(int64_t c);                                    // 42
    void stepSumA(int64_t c);                                     // 50
    void stepSumA2(int64_t c);                                    // 51
    void stepRoundR(int64_t c);                                   // 52
    void stepRoundM(int64_t c);                                   // 53
    void stepCarry(int64_t c, NodeSet nodes);                     // 54
    template <NodeSet FIXED> void stepExponent(int64_t c, NodeSet nodes, const Carried& in);  // 55
    void stepRange(int64_t c, NodeSet nodes, const Carried& in);       // 56
    void stepRangeFlags(int64_t c, NodeSet nodes, const Carried& in);  // 57
    void stepSelects(int64_t c, NodeSet nodes, const Carried& in);     // 58
    void stepResult(int64_t c, const Carried& in);                     // 59

    // The tables read by ROM_A, ROM_B and ROM_C (all zero until setTables).
    const Tables* m_tables;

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
// evaluated every cycle; multiplexers choose at the end. Each node has a
// time offset k (0..344) from the cycle in which the unit reads x, as for
// ExpUnit; exp(-x^2/2) comes from the ExpUnit bound at construction, whose
// nodes run at offsets 180..239 of this unit. A unit cut between two
// blocks runs in two calls with complementary node sets.
//
// Owned and run by the kernel, like ExpUnit.
class alignas(64) NormCdfUnit {
public:
    typedef HWFloat<11, 41> Float;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

    static constexpr int LATENCY = 345;
    // Offset at which the bound exponential unit reads its argument.
    static constexpr int EXP_START = 180;

    // The unit's node groups, one bit each (offsets in brackets): AX writes
    // |x| into its line of taps [0], POS x > 0 [0] and POS_D its delay [2],
    // CF0 |x| + 0.65 [0], TAPS the delayed |x| [57..228] (taps of the line
    // AX writes, so the group has nothing left to compute), CF the
    // rest of the continued fraction [12..228], POLY the two Horner chains
    // [84..240], RANGE the tests of |x| against 37 and the switch point and
    // their delays [228..230], ARG -x^2/2 [167..179], TAIL the quotients,
    // the selections and the reflection [240..344].
    typedef unsigned NodeSet;
    enum Node : NodeSet {
        AX = 1u << 0,
        POS = 1u << 1,
        POS_D = 1u << 2,
        CF0 = 1u << 3,
        TAPS = 1u << 4,
        CF = 1u << 5,
        POLY = 1u << 6,
        RANGE = 1u << 7,
        ARG = 1u << 8,
        TAIL = 1u << 9,
    };
    static constexpr NodeSet ALL_NODES = (1u << 10) - 1;

    // Values that cross a cut in the same cycle: |x| for CF0, and those of
    // the bound exponential unit.
    struct Carried {
        const Float* ax = nullptr;
        ExpUnit::Carried exp;
    };

    // Binds the instance to its exponential unit, which it runs but does
    // not own. Requires: exp outlives this unit and serves no other.
    explicit NormCdfUnit(ExpUnit& exp);

    // Copies the unit's constant nodes from the kernel's constant pool (the
    // bound exponential unit loads its own).
    void loadConstants(const BlahKernelConstants& k);

    // Evaluates, for the cycle counter value `cycle`, the node groups in
    // `nodes` and the nodes `expNodes` of the bound exponential unit. x is
    // read only by AX, POS and CF0 (when `in` gives no |x|).
    void run(int64_t cycle, const Float& x, NodeSet nodes, ExpUnit::NodeSet expNodes, const Carried& in);
    void run(int64_t cycle, const Float& x, NodeSet nodes = ALL_NODES, ExpUnit::NodeSet expNodes = ExpUnit::ALL_NODES)
    {
        run(cycle, x, nodes, expNodes, Carried());
    }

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

private:
    void stepContinuedFraction(int64_t c);
    void stepPolynomials(int64_t c);
    void stepRange(int64_t c);
    void stepExpArg(int64_t c);
    void stepTail(int64_t c);

    ExpUnit& m_exp;

    // Constant nodes of the instance.
    Float m_zero, m_half, m_c065, m_one, m_two, m_three, m_four, m_sqrt2pi, m_big_limit, m_small_limit;
    Float m_p[7];
    Float m_q[8];

    // Time 0. |x| is written once into m_ax; its pure delays ax_d57 ..
    // ax_d228 (|x| of the input read N cycles ago, N one of the taps that
    // getAxTap lists) are taps of that one line, m_ax.tap(c, N), rather
    // than a chain of lines that copy it on every cycle.
    DelayLine<Float, 229> m_ax;
    DelayLine<Bit, 3> m_pos;
    DelayLine<Bit, 343> m_pos_d;    // pure, written at 2
    DelayLine<Float, 13> m_cf0;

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
