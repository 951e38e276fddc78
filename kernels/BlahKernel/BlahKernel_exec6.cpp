#include "kernels/BlahKernel/BlahKernel.h"

#include "sim/hwtypes/HWFloatCasts.h"
#include "sim/hwtypes/HWFloatOps.h"
#include "sim/hwtypes/HWOffsetFixOps.h"

namespace kelvrasim {

namespace {

typedef HWOffsetFix<1, 0, UNSIGNED> Bit;
typedef HWOffsetFix<48, 0, UNSIGNED> Count48;

} // namespace

// Block 6: the rest of low-correlation point 4, point 5, lo_result, phi_a2,
// the final selection, the output write, the run-cycle counter and the
// flush start. Stages (in comments) are those of the node reading its
// operands, counted from the cycle in which "r" is read.
void BlahKernel::execute6(BlahKernelBlock6Vars const& in)
{
    const int64_t c = m_cycle_count;
    compute6(c, in);
    finish6(c, in.out_enable);
}

void BlahKernel::compute6(int64_t c, BlahKernelBlock6Vars const& in)
{
    BlahKernelBlock6Nodes& n = m_b6;

    // Point 4: exponential unit 20 after block 5's conversion and product:
    // the sign tests on lo_q4, then from the split of the record's y on,
    // int13's line filled from the record's lo_ex4_n.
    ExpUnit& lo_ex4 = m_exp[19];
    ExpUnit::Carried lo_ex4In;
    lo_ex4In.y = &in.lo_ex4_y;
    lo_ex4In.int13 = &in.lo_ex4_n;
    lo_ex4.run(c, m_b5.lo_q4.read(c), ExpUnit::ALL_NODES & ~BlahKernelBlock5Nodes::LO_EX4_NODES_IN_BLOCK5,
               lo_ex4In);                                                           // 174..233
    n.lo_we4.write(c, mul_float(in.gl_w4, lo_ex4.out(c)));                          // 234
    n.lo_rs4.write(c, sqrt_float(m_b5.lo_s4.read(c)));                              // 129
    n.lo_rs4_d117.write(c, n.lo_rs4.read(c));                                       // 174
    n.lo_term4.write(c, div_float(n.lo_we4.read(c), n.lo_rs4_d117.read(c)));        // 246
    n.lo_sum4.write(c, add_float(m_b5.lo_sum3.read(c), n.lo_term4.read(c)));        // 291

    // Point 5: lo_t5 = r * gl_x5, lo_q5 = (lo_t5 * hk - hs) / (1 - lo_t5^2),
    // stages 93 to 246, with exponential unit 21 (174..233).
    n.lo_point5.run(c, m_late.r_d85_6->read(c), n.c_gl_x5, m_b5.hk_d24.read(c), m_b5.hs_d24.read(c), n.c_one,
                    n.c_gl_w5, m_exp[20]);
    n.lo_term5_d57.write(c, n.lo_point5.lo_term.read(c));                           // 291
    n.lo_sum.write(c, add_float(n.lo_sum4.read(c), n.lo_term5_d57.read(c)));        // 303

    // lo_result = phi_ab + r * (r != 0 ? lo_sum : 0.0).
    n.lo_sum_sel.write(c, mux2(m_late.r_nz_6->read(c), in.lo_sum0, n.lo_sum.read(c)));   // 315
    n.lo_rsum.write(c, mul_float(m_late.r_d308_6->read(c), n.lo_sum_sel.read(c)));       // 316
    n.lo_rsum_d109.write(c, n.lo_rsum.read(c));                                     // 328
    n.lo_result.write(c, add_float(m_b5.phi_ab.read(c), n.lo_rsum_d109.read(c)));   // 425
    n.lo_result_d191.write(c, n.lo_result.read(c));                                 // 437

    // For r < 0 the high-correlation value is phi(a) - hi_result.
    n.r_neg_c.write(c, lt_float(m_late.r_d308_6->read(c), n.c_zero));                    // 316
    n.r_neg_c_d299.write(c, n.r_neg_c.read(c));                                     // 318
    n.hi_result_d24.write(c, m_b4.hi_result.read(c));                               // 603
    m_phi_a2.run(c, m_b4.a_late.read(c));                 // 258..602
    n.hi_neg.write(c, sub_float(m_phi_a2.out(c), m_b4.hi_result.read(c)));          // 603
    n.hi_final.write(c, mux2(n.r_neg_c_d299.read(c), n.hi_result_d24.read(c), n.hi_neg.read(c)));  // 615
    n.result.write(c, mux2(m_b4.hi_regime_d.read(c), n.lo_result_d191.read(c), n.hi_final.read(c)));  // 616
    n.result_out.write(c, cast_float2float<11, 53, 11, 41>(n.result.read(c)));     // 617
}

// The output node reads result_out, which compute6 wrote a cycle earlier;
// the run-cycle counter and the flush start read only their own state.
void BlahKernel::finish6(int64_t c, const HWOffsetFix<1, 0, UNSIGNED>& outEnable)
{
    BlahKernelBlock6Nodes& n = m_b6;
    // Output write at stage 619.
    if (m_fill_level > 619 && !(m_flushing && m_flush_level > 619) && outEnable.getValueAsLong() != 0)
        writeOutput<HWFloat<11, 53> >(m_port_output, n.result_out.read(c));

    // Run-cycle counter: v counts the calls since the reset, modulo 2^48;
    // the call after the one in which v reached "run_cycle_count" starts
    // the flush.
    if (m_fill_level < 0) {
        n.run_count_reached.write(c, eq_fixed(run_cycle_count_value, Count48(0L)));
        return;
    }
    const Count48 v = cast_fixed2fixed<48, 0, UNSIGNED, TRUNCATE>(run_counter);
    const HWOffsetFix<49, 0, UNSIGNED> next = add_fixed<49, 0, UNSIGNED, TRUNCATE>(run_counter, n.c_run_step);
    if (n.c_count_enable.getValueAsLong() == 1)
        run_counter = gte_fixed(next, n.c_run_wrap).getValueAsLong() != 0 ? n.c_run_reset : next;
    if (!(m_flushing && m_flush_level >= 0) && n.c_write_enable.getValueAsLong() == 1)
        m_current_run_cycle_count->setData(toData(v));  // setMappedRegValue without the look-up
    n.run_count_reached.write(c, eq_fixed(v, run_cycle_count_value));
    if (m_fill_level > 0 && n.run_count_reached.read(c).getValueAsLong() == 1)
        startFlushing();
}

} // namespace kelvrasim
