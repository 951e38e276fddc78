/*
 * Models three pipelined arithmetic units cycle by cycle. ExpUnit computes 2^(x·log2 e) from a
 * fixed-point split and three table lookups. NormCdfUnit evaluates the normal CDF from a rational
 * approximation or a continued fraction, and feeds -x²/2 to an ExpUnit it holds by reference.
 * BlahKernelLoPoint forms one quadrature term with an ExpUnit it is handed. Every node writes its
 * value for kernel cycle c into a register line, and later nodes read those lines at the same c,
 * so producers run before their readers. loadConstants must fill each unit's constant registers
 * before the first run.
 */
#include "kernels/BlahKernel/BlahKernel_Templates.h"

#include <boost/format.hpp>

#include "kernels/BlahKernel/BlahKernel_block0.h"
#include "kernels/BlahKernel/BlahKernel_block1.h"
#include "kernels/BlahKernel/BlahKernel_block2.h"
#include "kernels/BlahKernel/BlahKernel_block3.h"
#include "kernels/BlahKernel/BlahKernel_block4.h"
#include "kernels/BlahKernel/BlahKernel_block5.h"
#include "sim/SimException.h"
#include "sim/hwtypes/HWBitOps.h"
#include "sim/hwtypes/HWFloatFixCasts.h"
#include "sim/hwtypes/HWFloatOps.h"
#include "sim/hwtypes/HWOffsetFixOps.h"
#include "sim/hwtypes/HWValueAccess.h"

namespace kelvrasim {

namespace {

// Short names for the units' float format, the one-bit fixed flag and the one-bit raw flag.
typedef HWFloat<11, 41> Float;
typedef HWOffsetFix<1, 0, UNSIGNED> Bit;
typedef HWRawBits<1> Raw1;

// Both tests read bit 0 of the bit string, which for these one-bit types is the whole value.
bool isSet(const Bit& b) { return b.getBitString().get_bit(0); }
bool isSet(const Raw1& b) { return b.getBitString().get_bit(0); }
Raw1 rawBit(bool b) { return Raw1(b ? 1L : 0L); }

// Table read with the hardware's bound: an index past the last entry reads
// the entry type's default value.
template <typename T, int N, typename I>
T romRead(const T (&rom)[N], const I& index)
{
    // The index is widened to long so that a negative or too-large value is checked before the
    // array access. With N = 2, as for ROM C, index 1 reads rom[1], while index 2 would read T().
    const long i = index.getValueAsLong();
    return i >= 0 && i < N ? rom[i] : T();
}

} // namespace

// ---------------------------------------------------------------- ExpUnit

namespace {

// The tables of a unit that has not been given any: every entry 0.
const ExpUnit::Tables kZeroTables = {};

// No value crosses a cut: every reader takes the unit's own line.
const ExpUnit::Carried kNothingCarried = {};

// The split's integer part and ROM-A index of y (ExpUnit::int13Of and
// idxAOf), inline for the unit's own steps.
inline ExpUnit::Int13 splitInt13(const ExpUnit::Fix57& y)
{
    // Keeps the integer part of y in 13 bits and drops its 44 fraction bits. For y = 1.75 this
    // gives 1, which becomes the unbiased exponent of the result.
    return cast_fixed2fixed<13, 0, TWOSCOMPLEMENT, TRUNCATE>(y);
}

inline ExpUnit::IndexA splitIndexA(const ExpUnit::Fix57& y)
{
    // Keeps the 10 bits of y weighted 2^-12 through 2^-21, the finest table index. stepSplit takes
    // the coarser parts: bit 2^-1 for ROM C, bits 2^-2 to 2^-11 for ROM B, and the 23 bits below
    // 2^-21 for the linear term.
    return cast_fixed2fixed<10, -21, UNSIGNED, TRUNCATE>(y);
}

// True only when no Carried pointer is set; then run() may take the full instantiation, which
// ignores Carried entirely.
bool carriesNothing(const ExpUnit::Carried& in)
{
    return !in.y && !in.int13 && !in.idx_a && !in.x_pos_d && !in.int14 && !in.carry_inc && !in.bias && !in.zero_exp
        && !in.e14_low && !in.ovf_pos_d && !in.ovf_neg_d && !in.zero_a && !in.select && !in.exp_high;
}

} // namespace

// A unit starts on the all-zero tables, so a run before it is given tables reads 0 from every ROM
// instead of following a null pointer.
ExpUnit::ExpUnit() : m_tables(&kZeroTables) {}

// Every step reads these constant registers, so this must run before the first run() of the unit.
void ExpUnit::loadConstants(const BlahKernelConstants& k)
{
    m_log2e = k.k15_log2e;
    m_ln2 = k.k18_ln2;
    m_one = k.k19_sig_one;
    m_mant_zero = k.k22_sig_zero;
    m_zero_exp = k.k20_exp_min;
    m_carry_inc = k.k16_exp_one;
    m_bias = k.k17_exp_bias;
    m_exp_limit = k.k21_exp_max;
    m_selector = k.k01_true;
    m_no_flags = k.k14_no_flags;
    m_result_sign = k.k04_false;
    m_zero_float = k.k05_zero;
    // Infinity is built from its fields: the sign from the false flag, an all-ones 11-bit exponent
    // and a zero 40-bit mantissa.
    m_infinity = Float(k.k04_false.getValueAsLong() != 0, varint_u<11>(k.k23_exp_field_ones.getBitString()),
                       varint_u<40>(k.k24_mant_field_zero.getBitString()));
}

// With the whole node set and nothing carried, the fully fixed instantiation runs. Any subset, or
// any carried value, goes through runPart.
void ExpUnit::run(int64_t c, const Float& x, NodeSet nodes, const Carried& in)
{
    if (nodes == ALL_NODES && carriesNothing(in))
        runNodes<ALL_NODES>(c, x, ALL_NODES, kNothingCarried);
    else
        runPart(c, x, nodes, in);
}

// The same dispatch without carried values: a subset then reads only the unit's own lines.
void ExpUnit::run(int64_t c, const Float& x, NodeSet nodes)
{
    if (nodes == ALL_NODES)
        runNodes<ALL_NODES>(c, x, ALL_NODES, kNothingCarried);
    else
        runPart(c, x, nodes, kNothingCarried);
}

// Maps each node set used at a block cut, and its complement, to its own compile-time
// instantiation, so that runNodes tests a constant set. Every other set falls back to runNodes<0>,
// which tests the run-time set.
void ExpUnit::runPart(int64_t c, const Float& x, NodeSet nodes, const Carried& in)
{
    typedef BlahKernelBlock0Nodes B0;
    typedef BlahKernelBlock1Nodes B1;
    typedef BlahKernelBlock2Nodes B2;
    typedef BlahKernelBlock3Nodes B3;
    typedef BlahKernelBlock4Nodes B4;
    typedef BlahKernelBlock5Nodes B5;
    switch (nodes) {
    case B0::EXP3_NODES_IN_BLOCK1:
        return runNodes<B0::EXP3_NODES_IN_BLOCK1>(c, x, nodes, in);
    case ALL_NODES & ~B0::EXP3_NODES_IN_BLOCK1:
        return runNodes<ALL_NODES & ~B0::EXP3_NODES_IN_BLOCK1>(c, x, nodes, in);
    case B1::EXP7_NODES_IN_BLOCK1:
        return runNodes<B1::EXP7_NODES_IN_BLOCK1>(c, x, nodes, in);
    case ALL_NODES & ~B1::EXP7_NODES_IN_BLOCK1:
        return runNodes<ALL_NODES & ~B1::EXP7_NODES_IN_BLOCK1>(c, x, nodes, in);
    case B2::EXP11_NODES_IN_BLOCK2:
        return runNodes<B2::EXP11_NODES_IN_BLOCK2>(c, x, nodes, in);
    case ALL_NODES & ~B2::EXP11_NODES_IN_BLOCK2:
        return runNodes<ALL_NODES & ~B2::EXP11_NODES_IN_BLOCK2>(c, x, nodes, in);
    case B3::PHI_MIN_EXP_NODES_IN_BLOCK4:
        return runNodes<B3::PHI_MIN_EXP_NODES_IN_BLOCK4>(c, x, nodes, in);
    case ALL_NODES & ~B3::PHI_MIN_EXP_NODES_IN_BLOCK4:
        return runNodes<ALL_NODES & ~B3::PHI_MIN_EXP_NODES_IN_BLOCK4>(c, x, nodes, in);
    case B4::PHI_B_EXP_NODES_IN_BLOCK5:
        return runNodes<B4::PHI_B_EXP_NODES_IN_BLOCK5>(c, x, nodes, in);
    case ALL_NODES & ~B4::PHI_B_EXP_NODES_IN_BLOCK5:
        return runNodes<ALL_NODES & ~B4::PHI_B_EXP_NODES_IN_BLOCK5>(c, x, nodes, in);
    case B5::LO_EX4_NODES_IN_BLOCK5:
        return runNodes<B5::LO_EX4_NODES_IN_BLOCK5>(c, x, nodes, in);
    case ALL_NODES & ~B5::LO_EX4_NODES_IN_BLOCK5:
        return runNodes<ALL_NODES & ~B5::LO_EX4_NODES_IN_BLOCK5>(c, x, nodes, in);
    default:
        // A set that matches no case still runs correctly, node by node from setNodes.
        return runNodes<0>(c, x, nodes, in);
    }
}

// Widens int13 to 14 bits. Both have offset 0, so the value is unchanged, and the extra bit gives
// the exponent sums in stepExponent room for a negative or too-large result.
inline ExpUnit::Exp14 ExpUnit::int14At(int64_t c) const
{
    return cast_fixed2fixed<14, 0, TWOSCOMPLEMENT, NEAREST_EVEN>(m_int13_d.read(c));
}

// Bit 1 is the zero selector and bit 0 the infinity selector; stepResult switches on this pair.
inline HWRawBits<2> ExpUnit::selectAt(int64_t c) const { return cat(m_zero_sel.read(c), m_inf_sel.read(c)); }

// Puts the result sign above the 11-bit exponent field, giving the 12 high bits of the float.
inline HWRawBits<12> ExpUnit::expHighAt(int64_t c) const
{
    return cat(HWRawBits<1>(m_result_sign.getBitString()), m_exp_field_d.read(c));
}

// The nodes are grouped by offset into inline step functions; runNodes()
// calls the steps that hold a node of the set.
template <ExpUnit::NodeSet FIXED>
inline void ExpUnit::runNodes(int64_t c, const Float& x, NodeSet setNodes, const Carried& setIn)
{
    // A nonzero FIXED replaces the run-time set, and a full run always reads its own lines instead
    // of any Carried pointer.
    const NodeSet nodes = FIXED != 0 ? FIXED : setNodes;
    const Carried& in = FIXED == ALL_NODES ? kNothingCarried : setIn;
    // Steps come producer first: stepMultiply reads m_xf from stepConvert, and stepSplit reads m_y
    // from stepMultiply. A new node therefore has to go after every step whose lines it reads.
    if (nodes & (CONVERT | X_POS | X_NEG)) stepConvert(c, x, nodes);
    if (nodes & (X_POS_D | X_NEG_D)) stepSignDelays(c, nodes);
    if (nodes & MULTIPLY) stepMultiply(c);
    if (nodes & (INT13 | IDX_A | IDX_B | IDX_C | D46 | OVF_POS | OVF_NEG)) stepSplit<FIXED>(c, nodes, in);
    if (nodes & (OVF_POS_D | OVF_NEG_D)) stepFlagDelays(c, nodes);
    // Three table stages rebuild 2^f from the split parts. Each computes (1 + a)(1 + t) - 1 as t +
    // a·t + a, where t is the table entry: first with ROM C and the linear term d23, then with ROM
    // B, then with ROM A.
    if (nodes & ROM_C) m_rom_c_out.write(c, romRead(m_tables->rom_c, m_idx_c_d.read(c)));
    if (nodes & D23) stepRoundD(c);
    if (nodes & PROD_C) stepProdC(c);
    if (nodes & SUM_C) stepSumC(c);
    if (nodes & SUM_C2) stepSumC2(c);
    if (nodes & ROM_B) m_rom_b_out.write(c, romRead(m_tables->rom_b, m_idx_b_d.read(c)));
    if (nodes & P45) stepRoundP(c);
    if (nodes & PROD_B) stepProdB(c);
    if (nodes & SUM_B) stepSumB(c);
    if (nodes & SUM_B2) stepSumB2(c);
    if (nodes & ROM_A) m_rom_a_out.write(c, romRead(m_tables->rom_a, m_idx_a_d.read(c)));
    if (nodes & Q46) stepRoundQ(c);
    if (nodes & PROD_A) stepProdA(c);
    if (nodes & SUM_A) stepSumA(c);
    if (nodes & SUM_A2) stepSumA2(c);
    if (nodes & R47) stepRoundR(c);
    if (nodes & M41) stepRoundM(c);
    if (nodes & (CARRY | M41_D)) stepCarry(c, nodes);
    if (nodes & (E14 | MANT_MUX)) stepExponent<FIXED>(c, nodes, in);
    if (nodes & (E14_LOW | E14_HIGH | EXP_FIELD | MANT_FIELD)) stepRange(c, nodes, in);
    if (nodes & (ZERO_A | INF_A | OVF_POS_D2 | OVF_NEG_D2)) stepRangeFlags(c, nodes, in);
    if (nodes & (ZERO_SEL | INF_SEL)) stepSelects(c, nodes, in);
    if (nodes & OUT) stepResult(c, in);
}

inline void ExpUnit::stepConvert(int64_t c, const Float& x, NodeSet nodes)
{
    if (nodes & CONVERT) {
        HWOffsetFix<4, 0, UNSIGNED> flags;
        // x becomes a 57-bit two's complement value with 44 fraction bits. Any of the cast's four
        // flag bits being set marks the conversion as failed in m_flag_cast.
        m_xf.write(c, cast_float2fixed<57, -44, TWOSCOMPLEMENT, 11, 41, true>(x, &flags));
        // The flag-start constant 0 is ORed in, which changes nothing.
        m_flag_cast.write(c, hwdetail::makeBool(flags.getBitString() != m_no_flags.getBitString()));
    }
    // The strict comparisons mean x = 0 sets neither X_POS nor X_NEG, so an overflow flag can
    // never be raised for zero.
    if (nodes & X_POS) m_x_pos.write(c, gt_float(x, m_zero_float));
    if (nodes & X_NEG) m_x_neg.write(c, lt_float(x, m_zero_float));
}

inline void ExpUnit::stepSignDelays(int64_t c, NodeSet nodes)
{
    if (nodes & X_POS_D) m_x_pos_d.write(c, m_x_pos.read(c));
    if (nodes & X_NEG_D) m_x_neg_d.write(c, m_x_neg.read(c));
}

inline void ExpUnit::stepMultiply(int64_t c)
{
    // y = x · log2 e, so 2^y = e^x. A product overflow, or an earlier cast flag, sets m_flag_mul,
    // which stepSplit turns into an overflow flag chosen by the sign of x.
    Bit overflow;
    m_y.write(c, mul_fixed<57, -44, TWOSCOMPLEMENT, TRUNCATE>(m_xf.read(c), m_log2e, &overflow));
    m_flag_mul.write(c, or_fixed(overflow, m_flag_cast.read(c)));
}

template <ExpUnit::NodeSet FIXED>
inline void ExpUnit::stepSplit(int64_t c, NodeSet setNodes, const Carried& in)
{
    const NodeSet nodes = FIXED != 0 ? FIXED : setNodes;
    // The index lines hold the same 10 (or 1) bits as plain integers.
    const Fix57 y = in.y ? *in.y : m_y.read(c);
    // For y = 1.75: int13 = 1, the ROM C bit (2^-1) is 1, the ROM B index is 512 from bit 2^-2,
    // and the ROM A index and the low 23 bits are 0.
    if (nodes & INT13) m_int13_d.write(c, in.int13 ? *in.int13 : splitInt13(y));
    if (nodes & IDX_A) m_idx_a_d.write(c, Index10((in.idx_a ? *in.idx_a : splitIndexA(y)).getBitString()));
    if (nodes & IDX_B) m_idx_b_d.write(c, Index10(cast_fixed2fixed<10, -11, UNSIGNED, TRUNCATE>(y).getBitString()));
    if (nodes & IDX_C) m_idx_c_d.write(c, Bit(cast_fixed2fixed<1, -1, UNSIGNED, TRUNCATE>(y).getBitString()));
    if (nodes & D46) {
        // The 23 bits below 2^-21 enter as ln 2 · low, the first-order term of 2^low - 1. The
        // product keeps 67 fraction bits until stepRoundD rounds it to 44.
        const HWOffsetFix<23, -44, UNSIGNED> low = cast_fixed2fixed<23, -44, UNSIGNED, TRUNCATE>(y);
        m_d46.write(c, mul_fixed<46, -67, UNSIGNED, NEAREST_EVEN>(m_ln2, low));
    }
    // Overflow splits by the sign of x. With x positive the flag leads to the infinity selector,
    // with x negative to the zero selector.
    const bool flag_mul = isSet(m_flag_mul.read(c));
    if (nodes & OVF_POS) {
        const Bit& x_pos = in.x_pos_d ? *in.x_pos_d : m_x_pos_d.read(c);
        m_ovf_pos.write(c, rawBit(flag_mul && isSet(x_pos)));
    }
    if (nodes & OVF_NEG) m_ovf_neg.write(c, rawBit(flag_mul && isSet(m_x_neg_d.read(c))));
}

inline void ExpUnit::stepFlagDelays(int64_t c, NodeSet nodes)
{
    if (nodes & OVF_POS_D) m_ovf_pos_d.write(c, m_ovf_pos.read(c));
    if (nodes & OVF_NEG_D) m_ovf_neg_d.write(c, m_ovf_neg.read(c));
}

inline void ExpUnit::stepRoundD(int64_t c)
{
    m_d23.write(c, cast_fixed2fixed<23, -44, UNSIGNED, NEAREST_EVEN>(m_d46.read(c)));
}

// The product steps pass their operands on to pure delays as well; each is
// read once into a local, which the stores between the uses cannot change.
inline void ExpUnit::stepProdC(int64_t c)
{
    const HWOffsetFix<23, -44, UNSIGNED> d23 = m_d23.read(c);
    const HWOffsetFix<41, -41, UNSIGNED> rom = m_rom_c_out.read(c);
    m_prod_c.write(c, mul_fixed<64, -85, UNSIGNED, NEAREST_EVEN>(d23, rom));
    // The table entry and d23 are also delayed, so that they meet the product again in stepSumC
    // and stepSumC2.
    m_rom_c_d.write(c, rom);
    m_d23_d.write(c, d23);
}

inline void ExpUnit::stepSumC(int64_t c)
{
    m_sum_c.write(c, add_fixed<86, -85, UNSIGNED, NEAREST_EVEN>(m_rom_c_d.read(c), m_prod_c.read(c)));
}

inline void ExpUnit::stepSumC2(int64_t c)
{
    m_sum_c2.write(c, add_fixed<86, -85, UNSIGNED, NEAREST_EVEN>(m_sum_c.read(c), m_d23_d.read(c)));
}

inline void ExpUnit::stepRoundP(int64_t c)
{
    m_p45.write(c, cast_fixed2fixed<45, -44, UNSIGNED, NEAREST_EVEN>(m_sum_c2.read(c)));
}

inline void ExpUnit::stepProdB(int64_t c)
{
    const HWOffsetFix<45, -44, UNSIGNED> p45 = m_p45.read(c);
    const HWOffsetFix<40, -41, UNSIGNED> rom = m_rom_b_out.read(c);
    m_prod_b.write(c, mul_fixed<85, -85, UNSIGNED, NEAREST_EVEN>(p45, rom));
    m_rom_b_d.write(c, rom);
    m_p45_d.write(c, p45);
}

inline void ExpUnit::stepSumB(int64_t c)
{
    m_sum_b.write(c, add_fixed<86, -85, UNSIGNED, NEAREST_EVEN>(m_rom_b_d.read(c), m_prod_b.read(c)));
}

inline void ExpUnit::stepSumB2(int64_t c)
{
    m_sum_b2.write(c, add_fixed<87, -85, UNSIGNED, NEAREST_EVEN>(m_sum_b.read(c), m_p45_d.read(c)));
}

inline void ExpUnit::stepRoundQ(int64_t c)
{
    m_q46.write(c, cast_fixed2fixed<46, -44, UNSIGNED, NEAREST_EVEN>(m_sum_b2.read(c)));
}

inline void ExpUnit::stepProdA(int64_t c)
{
    const HWOffsetFix<46, -44, UNSIGNED> q46 = m_q46.read(c);
    const HWOffsetFix<30, -41, UNSIGNED> rom = m_rom_a_out.read(c);
    m_prod_a.write(c, mul_fixed<76, -85, UNSIGNED, NEAREST_EVEN>(q46, rom));
    m_rom_a_d.write(c, rom);
    m_q46_d.write(c, q46);
}

inline void ExpUnit::stepSumA(int64_t c)
{
    m_sum_a.write(c, add_fixed<77, -85, UNSIGNED, NEAREST_EVEN>(m_rom_a_d.read(c), m_prod_a.read(c)));
}

inline void ExpUnit::stepSumA2(int64_t c)
{
    m_sum_a2.write(c, add_fixed<88, -85, UNSIGNED, NEAREST_EVEN>(m_sum_a.read(c), m_q46_d.read(c)));
}

inline void ExpUnit::stepRoundR(int64_t c)
{
    // r47 holds 2^f - 1 for the whole fraction f of y, with 44 fraction bits. stepRoundM rounds it
    // to the 40 mantissa bits.
    m_r47.write(c, cast_fixed2fixed<47, -44, UNSIGNED, NEAREST_EVEN>(m_sum_a2.read(c)));
}

inline void ExpUnit::stepRoundM(int64_t c)
{
    m_m41.write(c, cast_fixed2fixed<41, -40, UNSIGNED, NEAREST_EVEN>(m_r47.read(c)));
}

inline void ExpUnit::stepCarry(int64_t c, NodeSet nodes)
{
    const HWOffsetFix<41, -40, UNSIGNED> m41 = m_m41.read(c);
    // m41 >= 1 means 2^f - 1 rounded up to 1, that is, 2^f rounded to 2. The exponent then gains
    // one and the mantissa field becomes zero.
    if (nodes & CARRY) m_carry.write(c, gte_fixed(m41, m_one));
    if (nodes & M41_D) m_m41_d.write(c, m41);
}

template <ExpUnit::NodeSet FIXED>
inline void ExpUnit::stepExponent(int64_t c, NodeSet setNodes, const Carried& in)
{
    const NodeSet nodes = FIXED != 0 ? FIXED : setNodes;
    const Bit carry = m_carry.read(c);
    if (nodes & E14) {
        // The three selectors of the exponent sum; with the selector
        // constant 1 the sum is int14 + carry + bias, modulo 2^14.
        const Exp14 s1 = mux2(m_selector, m_zero_exp, in.int14 ? *in.int14 : int14At(c));
        const Exp14 s2 = mux2(carry, m_zero_exp, in.carry_inc ? *in.carry_inc : m_carry_inc);
        const Exp14 s3 = mux2(m_selector, m_zero_exp, in.bias ? *in.bias : m_bias);
        // For y = 1.75 without carry, e14 = 1 + 0 + 1023 = 1024.
        m_e14.write(c, add_fixed<14, 0, TWOSCOMPLEMENT, TRUNCATE>(add_fixed<14, 0, TWOSCOMPLEMENT, TRUNCATE>(s1, s2), s3));
    }
    // With carry set, the mantissa line switches to zero, matching the extra 1 added to the
    // exponent above.
    if (nodes & MANT_MUX) m_mant_mux.write(c, mux2(carry, m_m41_d.read(c), m_mant_zero));
}

inline void ExpUnit::stepRange(int64_t c, NodeSet nodes, const Carried& in)
{
    const Exp14 e14 = m_e14.read(c);
    // A negative biased exponent means the result is too small and becomes zero. A value of 2047
    // or more would need the all-ones field and becomes infinity.
    if (nodes & E14_LOW) m_e14_low.write(c, lt_fixed(e14, in.zero_exp ? *in.zero_exp : m_zero_exp));
    if (nodes & E14_HIGH) m_e14_high.write(c, gte_fixed(e14, m_exp_limit));
    // Only the low 11 bits of e14 go into the exponent field; the range flags decide whether that
    // field is used at all.
    if (nodes & EXP_FIELD) m_exp_field_d.write(c, HWRawBits<11>(varint_u<11>(e14.getBitString())));
    if (nodes & MANT_FIELD) m_mant_field_d.write(c, HWRawBits<40>(varint_u<40>(m_mant_mux.read(c).getBitString())));
}

inline void ExpUnit::stepRangeFlags(int64_t c, NodeSet nodes, const Carried& in)
{
    const Raw1 ovf_pos = in.ovf_pos_d ? *in.ovf_pos_d : m_ovf_pos_d.read(c);
    const Raw1 ovf_neg = in.ovf_neg_d ? *in.ovf_neg_d : m_ovf_neg_d.read(c);
    // Each range flag yields to the opposite overflow. Exponent underflow does not force zero when
    // x overflowed upward, and exponent overflow does not force infinity when x overflowed
    // downward.
    if (nodes & ZERO_A) {
        const Bit& e14_low = in.e14_low ? *in.e14_low : m_e14_low.read(c);
        m_zero_a.write(c, rawBit(!isSet(ovf_pos) && isSet(e14_low)));
    }
    if (nodes & INF_A) m_inf_a.write(c, rawBit(!isSet(ovf_neg) && isSet(m_e14_high.read(c))));
    if (nodes & OVF_POS_D2) m_ovf_pos_d2.write(c, ovf_pos);
    if (nodes & OVF_NEG_D2) m_ovf_neg_d2.write(c, ovf_neg);
}

inline void ExpUnit::stepSelects(int64_t c, NodeSet nodes, const Carried& in)
{
    // The result is zero on exponent underflow or negative overflow, and infinity on exponent
    // overflow or positive overflow.
    if (nodes & ZERO_SEL) m_zero_sel.write(c, or_bits(in.zero_a ? *in.zero_a : m_zero_a.read(c), m_ovf_neg_d2.read(c)));
    if (nodes & INF_SEL) m_inf_sel.write(c, or_bits(m_inf_a.read(c), m_ovf_pos_d2.read(c)));
}

inline void ExpUnit::stepResult(int64_t c, const Carried& in)
{
    // The result sign and the exponent field above the mantissa field: the
    // same fields as the packed 52-bit assembly gives.
    const HWRawBits<12> high = in.exp_high ? *in.exp_high : expHighAt(c);
    // Select 0 takes the assembled float. Select 1 (infinity alone) and select 3 (both flags) give
    // infinity, so infinity wins when both are set. Select 2 gives zero.
    switch ((in.select ? *in.select : selectAt(c)).getValueAsLong()) {
    case 0:
        m_out.write(c, Float(high.getBitString().get_bit(11), varint_u<11>(high.getBitString()),
                             varint_u<40>(m_mant_field_d.read(c).getBitString())));
        break;
    case 1:
    case 3:
        m_out.write(c, m_infinity);
        break;
    default:
        m_out.write(c, m_zero_float);
        break;
    }
}

// Clears only the pure delay lines; the computed registers keep their contents until a node writes
// them again.
void ExpUnit::resetDelayLines()
{
    m_x_pos_d.fill(Bit());
    m_x_neg_d.fill(Bit());
    m_int13_d.fill(HWOffsetFix<13, 0, TWOSCOMPLEMENT>());
    m_idx_a_d.fill(Index10());
    m_idx_b_d.fill(Index10());
    m_idx_c_d.fill(Bit());
    m_ovf_pos_d.fill(Raw1());
    m_ovf_neg_d.fill(Raw1());
    m_rom_c_d.fill(HWOffsetFix<41, -41, UNSIGNED>());
    m_d23_d.fill(HWOffsetFix<23, -44, UNSIGNED>());
    m_rom_b_d.fill(HWOffsetFix<40, -41, UNSIGNED>());
    m_p45_d.fill(HWOffsetFix<45, -44, UNSIGNED>());
    m_rom_a_d.fill(HWOffsetFix<30, -41, UNSIGNED>());
    m_q46_d.fill(HWOffsetFix<46, -44, UNSIGNED>());
    m_m41_d.fill(HWOffsetFix<41, -40, UNSIGNED>());
    m_exp_field_d.fill(HWRawBits<11>());
    m_mant_field_d.fill(HWRawBits<40>());
    m_ovf_pos_d2.fill(Raw1());
    m_ovf_neg_d2.fill(Raw1());
}

// Accessors for lines that other blocks read. The matching Carried fields let a later run take
// these values in place of the unit's own lines.
HWRawBits<1> ExpUnit::getOvfPosD(int64_t c) const { return m_ovf_pos_d.read(c); }
HWRawBits<1> ExpUnit::getOvfNegD(int64_t c) const { return m_ovf_neg_d.read(c); }
HWRawBits<1> ExpUnit::getZeroA(int64_t c) const { return m_zero_a.read(c); }
ExpUnit::Bit ExpUnit::getXPosD(int64_t c) const { return m_x_pos_d.read(c); }
ExpUnit::Fix57 ExpUnit::getY(int64_t c) const { return m_y.read(c); }

ExpUnit::Int13 ExpUnit::int13Of(const Fix57& y) { return splitInt13(y); }
ExpUnit::IndexA ExpUnit::idxAOf(const Fix57& y) { return splitIndexA(y); }

ExpUnit::Exp14 ExpUnit::getInt14(int64_t c) const { return int14At(c); }

ExpUnit::Bit ExpUnit::getE14Low(int64_t c) const { return m_e14_low.read(c); }

HWRawBits<2> ExpUnit::getSelect(int64_t c) const { return selectAt(c); }

HWRawBits<12> ExpUnit::getExpHigh(int64_t c) const { return expHighAt(c); }

// ------------------------------------------------------------ NormCdfUnit

NormCdfUnit::NormCdfUnit(ExpUnit& exp) : m_exp(exp) {}

// The ExpUnit held by reference is not loaded here; it needs its own loadConstants call.
void NormCdfUnit::loadConstants(const BlahKernelConstants& k)
{
    m_zero = k.k05_zero;
    m_half = k.k11_half;
    m_c065 = k.k27_cf_start;
    m_one = k.k06_one;
    m_two = k.k25_cf_two;
    m_three = k.k07_three;
    m_four = k.k26_cf_four;
    m_sqrt2pi = k.k28_sqrt_2pi;
    m_big_limit = k.k12_cdf_sat;
    m_small_limit = k.k13_cdf_switch;
    // Numerator P6..P0 and denominator Q7..Q0 of the rational
    // approximation, in Horner order (Q7 = 2 * P6 exactly).
    const Float p[7] = {k.k29_p6, k.k30_p5, k.k31_p4, k.k32_p3, k.k33_p2, k.k34_p1, k.k35_p0};
    const Float q[8] = {k.k36_q7, k.k37_q6, k.k38_q5, k.k39_q4, k.k40_q3, k.k41_q2, k.k42_q1, k.k43_q0};
    // m_p[0] and m_q[0] hold the highest-degree coefficients, which the Horner chains in
    // stepPolynomials use first.
    for (int i = 0; i < 7; ++i)
        m_p[i] = p[i];
    for (int i = 0; i < 8; ++i)
        m_q[i] = q[i];
}

void NormCdfUnit::run(int64_t c, const Float& x, NodeSet nodes, ExpUnit::NodeSet expNodes, const Carried& in)
{
    const auto has = [nodes](NodeSet n) { return (nodes & n) != 0; };
    // |x| goes into one tapped line, and later steps read it at the delay that matches their
    // offset.
    if (has(AX)) m_ax.write(c, absFloat(x));
    if (has(POS)) m_pos.write(c, gt_float(x, m_zero));
    if (has(POS_D)) m_pos_d.write(c, m_pos.read(c));
    // CF0 is the innermost term of the continued fraction. It uses a carried |x| when AX ran in
    // another block.
    if (has(CF0)) m_cf0.write(c, add_float(in.ax ? *in.ax : absFloat(x), m_c065));
    // TAPS moves nothing: its taps are read from the one line of |x|.
    if (has(CF)) stepContinuedFraction(c);
    if (has(POLY)) stepPolynomials(c);
    if (has(RANGE)) stepRange(c);
    // ARG forms -x²/2 and the exponential runs on it, so m_exp.out gives e^(-x²/2) to the tail.
    if (has(ARG)) stepExpArg(c);
    // The exponential's offsets 0..59 are this unit's 180..239.
    if (expNodes != 0)
        m_exp.run(c, m_arg.read(c), expNodes, in.exp);
    // TAIL reads the exponential's output, so it has to run after the exponential call above.
    if (has(TAIL)) stepTail(c);
}

void NormCdfUnit::stepContinuedFraction(int64_t c)
{
    // |x| + 1/(|x| + 2/(|x| + 3/(|x| + 4/(|x| + 0.65)))), from the inside out.
    m_cfq1.write(c, div_float(m_four, m_cf0.read(c)));  // 12
    // Each add reads |x| from the tap whose delay equals the add's offset, so the |x| and the
    // quotient belong to the same input.
    m_cf1.write(c, add_float(m_ax.tap(c, 57), m_cfq1.read(c)));  // 57
    m_cfq2.write(c, div_float(m_three, m_cf1.read(c)));  // 69
    m_cf2.write(c, add_float(m_ax.tap(c, 114), m_cfq2.read(c)));  // 114
    m_cfq3.write(c, div_float(m_two, m_cf2.read(c)));  // 126
    m_cf3.write(c, add_float(m_ax.tap(c, 171), m_cfq3.read(c)));  // 171
    m_cfq4.write(c, div_float(m_one, m_cf3.read(c)));  // 183
    m_cf4.write(c, add_float(m_ax.tap(c, 228), m_cfq4.read(c)));  // 228
}

void NormCdfUnit::stepPolynomials(int64_t c)
{
    // Horner chains: the constant is the first operand of the first
    // product, the accumulator the first operand of every later step.
    m_qn[0].write(c, mul_float(m_q[0], m_ax.tap(c, 84)));  // 84
    // Offset 96.
    m_pn[0].write(c, mul_float(m_p[0], m_ax.tap(c, 96)));
    // Q has one more coefficient than P, so its chain is two steps longer: it starts twelve cycles
    // before P's chain and ends twelve cycles after it.
    m_qn[1].write(c, add_float(m_qn[0].read(c), m_q[1]));
    // Offset 108.
    m_pn[1].write(c, add_float(m_pn[0].read(c), m_p[1]));
    m_qn[2].write(c, mul_float(m_qn[1].read(c), m_ax.tap(c, 108)));
    // Offset 120.
    m_pn[2].write(c, mul_float(m_pn[1].read(c), m_ax.tap(c, 120)));
    m_qn[3].write(c, add_float(m_qn[2].read(c), m_q[2]));
    // Offset 132.
    m_pn[3].write(c, add_float(m_pn[2].read(c), m_p[2]));
    m_qn[4].write(c, mul_float(m_qn[3].read(c), m_ax.tap(c, 132)));
    // Offset 144.
    m_pn[4].write(c, mul_float(m_pn[3].read(c), m_ax.tap(c, 144)));
    m_qn[5].write(c, add_float(m_qn[4].read(c), m_q[3]));
    // Offset 156.
    m_pn[5].write(c, add_float(m_pn[4].read(c), m_p[3]));
    m_qn[6].write(c, mul_float(m_qn[5].read(c), m_ax.tap(c, 156)));
    // Offset 168.
    m_pn[6].write(c, mul_float(m_pn[5].read(c), m_ax.tap(c, 168)));
    m_qn[7].write(c, add_float(m_qn[6].read(c), m_q[4]));
    // Offset 180.
    m_pn[7].write(c, add_float(m_pn[6].read(c), m_p[4]));
    m_qn[8].write(c, mul_float(m_qn[7].read(c), m_ax.tap(c, 180)));
    // Offset 192.
    m_pn[8].write(c, mul_float(m_pn[7].read(c), m_ax.tap(c, 192)));
    m_qn[9].write(c, add_float(m_qn[8].read(c), m_q[5]));
    // Offset 204.
    m_pn[9].write(c, add_float(m_pn[8].read(c), m_p[5]));
    m_qn[10].write(c, mul_float(m_qn[9].read(c), m_ax.tap(c, 204)));
    // Offset 216.
    m_pn[10].write(c, mul_float(m_pn[9].read(c), m_ax.tap(c, 216)));
    m_qn[11].write(c, add_float(m_qn[10].read(c), m_q[6]));
    // Offset 228.
    m_pn[11].write(c, add_float(m_pn[10].read(c), m_p[6]));
    m_qn[12].write(c, mul_float(m_qn[11].read(c), m_ax.tap(c, 228)));
    // qn[13] is Q(|x|) at offset 240 and pn[11] is P(|x|) at offset 228; stepTail reads both.
    m_qn[13].write(c, add_float(m_qn[12].read(c), m_q[7]));  // 240
}

void NormCdfUnit::stepExpArg(int64_t c)
{
    const Float& ax = m_ax.tap(c, 167);
    // Negating one factor gives -|x|², which is -x² whatever the sign of x. For example, x = -2
    // gives arg = -2, and the unit returns e^-2.
    m_nsq.write(c, mul_float(neg_float(ax), ax));  // 167
    m_arg.write(c, mul_float(m_nsq.read(c), m_half));  // 179
}

void NormCdfUnit::stepRange(int64_t c)
{
    // |x| beyond the saturation constant forces the cumulative value to zero. Below the switch
    // constant the rational form is used, otherwise the continued fraction.
    m_big.write(c, gt_float(m_ax.tap(c, 228), m_big_limit));  // 228
    m_small.write(c, lt_float(m_ax.tap(c, 228), m_small_limit));
    m_big_d.write(c, m_big.read(c));  // 230
    m_small_d.write(c, m_small.read(c));
}

void NormCdfUnit::stepTail(int64_t c)
{
    // Offset 240.
    const Float& expo = m_exp.out(c);
    // The continued-fraction value is e^(-x²/2) / (CF · √(2π)), and the rational value is
    // e^(-x²/2) · P / Q. Both are formed every cycle and chosen below.
    m_cfr.write(c, div_float(expo, m_cf4.read(c)));
    m_num.write(c, mul_float(expo, m_pn[11].read(c)));
    m_rat.write(c, div_float(m_num.read(c), m_qn[13].read(c)));  // 252
    m_tail.write(c, div_float(m_cfr.read(c), m_sqrt2pi));  // 285
    m_rat_d.write(c, m_rat.read(c));  // 297
    // m_cum0 takes the rational value when |x| is below the switch constant, and the
    // continued-fraction value otherwise. m_cum then forces 0 above the saturation constant.
    m_cum0.write(c, mux2(m_small_d.read(c), m_tail.read(c), m_rat_d.read(c)));  // 330
    m_cum.write(c, mux2(m_big_d.read(c), m_cum0.read(c), m_zero));  // 331
    // Offset 332.
    m_cum_d.write(c, m_cum.read(c));
    m_comp.write(c, sub_float(m_one, m_cum.read(c)));
    // For positive x the result is 1 - cum, otherwise cum itself. So x = 40 gives 1 - 0 = 1 and x
    // = -40 gives 0, while x = 0 takes cum directly because 0 is not positive.
    m_out.write(c, mux2(m_pos_d.read(c), m_cum_d.read(c), m_comp.read(c)));  // 344
}

// Fills the tapped |x| line and the delayed flags and values; the other registers are left as they
// are.
void NormCdfUnit::resetDelayLines()
{
    const Float zero;
    m_ax.fill(zero);
    m_pos_d.fill(Bit());
    m_big_d.fill(Bit());
    m_small_d.fill(Bit());
    m_rat_d.fill(zero);
    m_cum_d.fill(zero);
}

// Only the delays that the steps use exist as taps; any other n throws a SimException naming n.
const Float& NormCdfUnit::getAxTap(int n, int64_t c) const
{
    switch (n) {
    case 57: return m_ax.tap(c, 57);
    case 84: return m_ax.tap(c, 84);
    case 96: return m_ax.tap(c, 96);
    case 108: return m_ax.tap(c, 108);
    case 114: return m_ax.tap(c, 114);
    case 120: return m_ax.tap(c, 120);
    case 132: return m_ax.tap(c, 132);
    case 144: return m_ax.tap(c, 144);
    case 156: return m_ax.tap(c, 156);
    case 167: return m_ax.tap(c, 167);
    case 168: return m_ax.tap(c, 168);
    case 171: return m_ax.tap(c, 171);
    case 180: return m_ax.tap(c, 180);
    case 192: return m_ax.tap(c, 192);
    case 204: return m_ax.tap(c, 204);
    case 216: return m_ax.tap(c, 216);
    case 228: return m_ax.tap(c, 228);
    default:
        throw SimException(boost::format("NormCdfUnit: no tap of |x| delayed %1% cycles") % n);
    }
}

NormCdfUnit::Bit NormCdfUnit::getPosD(int64_t c) const { return m_pos_d.read(c); }
NormCdfUnit::Bit NormCdfUnit::getBigD(int64_t c) const { return m_big_d.read(c); }
NormCdfUnit::Bit NormCdfUnit::getSmallD(int64_t c) const { return m_small_d.read(c); }

// ------------------------------------------------------- BlahKernelLoPoint

template <int TDepth>
void BlahKernelLoPoint<TDepth>::run(int64_t c, const Float& r, const Float& gx, const Float& hk, const Float& hs,
                                    const Float& one, const Float& gw, ExpUnit& exp)
{
    // One quadrature point: t = r·gx, then q = (t·hk - hs) / (1 - t²) goes through the
    // exponential, and the term is gw · e^q / √(1 - t²). The square root and the divisions need
    // |t| < 1, so that s stays positive.
    lo_t.write(c, mul_float(r, gx));
    lo_th.write(c, mul_float(lo_t.read(c), hk));
    lo_num.write(c, sub_float(lo_th.read(c), hs));
    lo_tsq.write(c, mul_float(lo_t.read(c), lo_t.read(c)));
    lo_s.write(c, sub_float(one, lo_tsq.read(c)));
    lo_q.write(c, div_float(lo_num.read(c), lo_s.read(c)));
    // The whole exponential runs here on q, so exp.out(c) holds its result for this same c.
    exp.run(c, lo_q.read(c));
    lo_we.write(c, mul_float(gw, exp.out(c)));
    lo_rs.write(c, sqrt_float(lo_s.read(c)));
    // The root is delayed once more so that it meets lo_we in the final division.
    lo_rs_d.write(c, lo_rs.read(c));
    lo_term.write(c, div_float(lo_we.read(c), lo_rs_d.read(c)));
}

// Only depths 2 and 13 are instantiated here; any other TDepth needs its own explicit
// instantiation to link.
template struct BlahKernelLoPoint<2>;
template struct BlahKernelLoPoint<13>;

} // namespace kelvrasim
