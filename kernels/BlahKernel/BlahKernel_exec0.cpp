#include "kernels/BlahKernel/BlahKernel.h"

#include "sim/hwtypes/HWFloatCasts.h"
#include "sim/hwtypes/HWFloatOps.h"

namespace kelvrasim {

namespace {

// The input conversion from the ports' doubles to the working format: the
// 52-bit mantissa rounded to 40 bits, every NaN made the canonical one.
inline HWFloat<11, 41> toWorking(const HWFloat<11, 53>& x)
{
    return _cast_float2float<11, 41, 11, 53, false>(x, nullptr, Int2Type<1>());
}

} // namespace

void BlahKernelBlock0Nodes::loadConstants(const BlahKernelConstants& k)
{
    c_zero = k.k05_zero;
    c_one = k.k06_one;
    c_half = k.k08_half;
    c_eighth = k.k09_eighth;
    c_two = k.k10_two;
    c_three = k.k07_three;
    c_cdn = k.k02_c_lh1;
    c_lh_b = k.k44_c_lh2;
    c_gl_x1 = k.k46_gl_x1;
    c_gl_w1 = k.k45_gl_w1;
    c_true = k.k01_true;
}

void BlahKernelBlock0Nodes::resetDelayLines()
{
    const F zero;
    r_d57.fill(zero);
    a_d4.fill(zero);
    a_d178.fill(zero);
    a_d180.fill(zero);
    hi_b_d176.fill(zero);
    hi_b_d178.fill(zero);
    hi_dn_d345.fill(zero);
    hi_s_d342.fill(zero);
    hi_s_d366.fill(zero);
    hi_sq_d146.fill(zero);
    hi_hk_d29.fill(zero);
    hi_hk_d41.fill(zero);
    hi_hk_d53.fill(zero);
    hi_hk_d65.fill(zero);
    hi_hk_d77.fill(zero);
    hi_hk_d118.fill(zero);
    hi_hk8_d14.fill(zero);
    hi_aa_d35.fill(zero);
    hi_d2_d284.fill(zero);
    hi_dd_d13.fill(zero);
    hi_dd_d25.fill(zero);
    hi_dd_d37.fill(zero);
    hi_dd_d49.fill(zero);
    hi_cdnab_d45.fill(zero);
    hi_aas_d48.fill(zero);
    hi_abaas_d33.fill(zero);
    hi_lh0_d109.fill(zero);
    hi_rr_1_d184.fill(zero);
}

// Block 0: the input ports, the set-up of the high-correlation branch, phi_dn,
// hi_e1, hi_lh0, the start of Gauss point 1 and the "Kernel LH" printf.
// Stages (in comments) count from the cycle in which "r" is read, as the
// gates do; an operand's delay is the difference of the two stages.
BlahKernelBlock1Vars BlahKernel::execute0()
{
    const int64_t c = m_cycle_count;
    serveInputs(c);
    compute0(c);
    printf0(c);
    return record1(c);
}

// The input nodes of "a", "r" and "b" (stages 64, 7, 63): each writes its
// line of the hold register, which the conversions of compute0 read one
// cycle later.
void BlahKernel::serveInputs(int64_t c)
{
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;
    BlahKernelBlock0Nodes& n = m_b0;

    // One input node whose data has stage `stage`. Requests are queued 4
    // stages ahead (the ports' read latency) and stop, while flushing, once
    // the flush level passes that request stage; reads already due are served
    // up to the data stage. The hold register keeps the value last read, so
    // a cycle without a read repeats it.
    auto serveInput = [this, c](t_port_number port, int64_t stage, const Bit& forceDisabled,
                                Bit& request, HWFloat<11, 53>& hold,
                                BlahKernelBlock0Nodes::InputLine& line) {
        const int64_t requestStage = stage - 4;
        if (!(m_fill_level > requestStage))
            return;
        if (needsToReadInput(port) && (!m_flushing || m_flush_level <= stage))
            hold = readInput<HWFloat<11, 53> >(port);
        const bool enable = forceDisabled.getValueAsLong() == 0
            && !(m_flushing && m_flush_level > requestStage);
        request = Bit(enable ? 1L : 0L);
        queueReadRequest(port, request.getValueAsLong() != 0);
        line.write(c, hold);
    };

    serveInput(m_port_a, 64, io_a_force_disabled_value, a_request, a_hold, n.a_in);
    serveInput(m_port_r, 7, io_r_force_disabled_value, r_request, r_hold, n.r_in);
    serveInput(m_port_b, 63, io_b_force_disabled_value, b_request, b_hold, n.b_in);
}

void BlahKernel::compute0(int64_t c)
{
    typedef HWFloat<11, 41> F;
    BlahKernelBlock0Nodes& n = m_b0;

    // The conversions run every cycle on whatever their input lines hold.
    n.a.write(c, toWorking(n.a_in.read(c)));
    n.r.write(c, toWorking(n.r_in.read(c)));
    n.r_neg.write(c, lt_float(n.r_d57.read(c), n.c_zero));                         // 65
    n.b.write(c, toWorking(n.b_in.read(c)));

    // hi_b = (r < 0 ? -b : b); hi_d = |a - hi_b|; hi_s = 1 - r*r.
    n.hi_b.write(c, mux2(n.r_neg.read(c), n.b.read(c), neg_float(n.b.read(c))));   // 67
    n.hi_amb.write(c, sub_float(n.a.read(c), n.hi_b.read(c)));                      // 68
    n.r_sq.write(c, mul_float(n.r.read(c), n.r.read(c)));                           // 11
    n.hi_s.write(c, sub_float(n.c_one, n.r_sq.read(c)));                            // 23
    n.hi_sq.write(c, sqrt_float(n.hi_s.read(c)));                                   // 35
    const F hi_d = absFloat(n.hi_amb.read(c));
    n.hi_dn.write(c, div_float(hi_d, n.hi_sq.read(c)));                             // 80
    n.hi_cdn.write(c, mul_float(n.c_cdn, n.hi_dn_d345.read(c)));                    // 425

    // hi_hk = a*hi_b; hi_aa = 0.5 - hi_hk*0.125; hi_dd = (hi_d*hi_d)*0.5;
    // hi_ab = 3 - (hi_aa*2)*hi_dd.
    n.hi_hk.write(c, mul_float(n.a_d180.read(c), n.hi_b_d178.read(c)));             // 245
    n.hi_hk8.write(c, mul_float(n.hi_hk_d118.read(c), n.c_eighth));                 // 363
    n.hi_aa.write(c, sub_float(n.c_half, n.hi_hk8_d14.read(c)));                    // 377
    n.hi_aa2.write(c, mul_float(n.hi_aa_d35.read(c), n.c_two));                     // 412
    n.hi_d2.write(c, mul_float(hi_d, hi_d));                                        // 80
    n.hi_dd.write(c, mul_float(n.hi_d2_d284.read(c), n.c_half));                    // 364
    n.hi_aadd.write(c, mul_float(n.hi_aa2.read(c), n.hi_dd_d49.read(c)));           // 413
    n.hi_ab.write(c, sub_float(n.c_three, n.hi_aadd.read(c)));                      // 425
    n.hi_cdnab.write(c, mul_float(n.hi_cdn.read(c), n.hi_ab.read(c)));              // 437

    // phi_dn = Phi(hi_dn), stages 125 to 469, with its exponential unit 1.
    m_phi_dn.run(c, n.hi_dn.read(c));
    n.phi_dn_c.write(c, sub_float(n.c_one, m_phi_dn.out(c)));                       // 470
    n.hi_lh_a.write(c, mul_float(n.hi_cdnab_d45.read(c), n.phi_dn_c.read(c)));      // 482

    // hi_e1 = exp(-hi_dd/hi_s), exponential unit 2, stages 410 to 469.
    n.hi_e1arg.write(c, div_float(neg_float(n.hi_dd.read(c)), n.hi_s_d342.read(c)));  // 365
    m_exp[1].run(c, n.hi_e1arg.read(c));
    n.hi_aas.write(c, mul_float(n.hi_aa.read(c), n.hi_s_d366.read(c)));             // 389
    n.hi_abaas.write(c, add_float(n.hi_ab.read(c), n.hi_aas_d48.read(c)));          // 437
    n.hi_lh_b1.write(c, mul_float(m_exp[1].out(c), n.hi_abaas_d33.read(c)));        // 470
    n.hi_lh_b.write(c, mul_float(n.hi_lh_b1.read(c), n.c_lh_b));                    // 482
    n.hi_lh0.write(c, sub_float(n.hi_lh_a.read(c), n.hi_lh_b.read(c)));             // 494

    // Gauss point 1: hi_rr_1 = (hi_sq*x1)^2; hi_xd_1 = -hi_dd/hi_rr_1 and the
    // first part of its exponential unit 3 (stages 422 to 475).
    n.hi_r1_1.write(c, mul_float(n.hi_sq_d146.read(c), n.c_gl_x1));                 // 181
    n.hi_rr_1.write(c, mul_float(n.hi_r1_1.read(c), n.hi_r1_1.read(c)));            // 193
    n.hi_xd_1.write(c, div_float(neg_float(n.hi_dd_d13.read(c)), n.hi_rr_1_d184.read(c)));  // 377
    m_exp[2].run(c, n.hi_xd_1.read(c), ExpUnit::ALL_NODES & ~BlahKernelBlock0Nodes::EXP3_NODES_IN_BLOCK1);

    // Pure delay lines, each fed from its value's line or the line before.
    n.r_d57.write(c, n.r.read(c));
    n.a_d4.write(c, n.a.read(c));
    n.a_d178.write(c, n.a_d4.read(c));
    n.a_d180.write(c, n.a_d178.read(c));
    n.hi_b_d176.write(c, n.hi_b.read(c));
    n.hi_b_d178.write(c, n.hi_b_d176.read(c));
    n.hi_dn_d345.write(c, n.hi_dn.read(c));
    n.hi_s_d342.write(c, n.hi_s.read(c));
    n.hi_s_d366.write(c, n.hi_s_d342.read(c));
    n.hi_sq_d146.write(c, n.hi_sq.read(c));
    n.hi_hk_d29.write(c, n.hi_hk.read(c));
    n.hi_hk_d41.write(c, n.hi_hk_d29.read(c));
    n.hi_hk_d53.write(c, n.hi_hk_d41.read(c));
    n.hi_hk_d65.write(c, n.hi_hk_d53.read(c));
    n.hi_hk_d77.write(c, n.hi_hk_d65.read(c));
    n.hi_hk_d118.write(c, n.hi_hk_d77.read(c));
    n.hi_hk8_d14.write(c, n.hi_hk8.read(c));
    n.hi_aa_d35.write(c, n.hi_aa.read(c));
    n.hi_d2_d284.write(c, n.hi_d2.read(c));
    n.hi_dd_d13.write(c, n.hi_dd.read(c));
    n.hi_dd_d25.write(c, n.hi_dd_d13.read(c));
    n.hi_dd_d37.write(c, n.hi_dd_d25.read(c));
    n.hi_dd_d49.write(c, n.hi_dd_d37.read(c));
    n.hi_cdnab_d45.write(c, n.hi_cdnab.read(c));
    n.hi_aas_d48.write(c, n.hi_aas.read(c));
    n.hi_abaas_d33.write(c, n.hi_abaas.read(c));
    n.hi_lh0_d109.write(c, n.hi_lh0.read(c));
    n.hi_rr_1_d184.write(c, n.hi_rr_1.read(c));
}

void BlahKernel::printf0(int64_t c)
{
    printfNode(LH_PRINTF_ID, m_b0.c_true, "Kernel LH = %f\n", m_b0.hi_lh0_d109.read(c),
               &BlahKernel::format_string_BlahKernel_1, &BlahKernel::format_string_BlahKernel_2);
}

BlahKernelBlock1Vars BlahKernel::record1(int64_t c) const
{
    const BlahKernelBlock0Nodes& n = m_b0;
    BlahKernelBlock1Vars out;
    out.printf_enable = n.c_true;
    out.gl_w1 = n.c_gl_w1;
    out.hi_ex_1_ovf_pos = m_exp[2].getOvfPosD(c);
    out.hi_ex_1_zero_a = m_exp[2].getZeroA(c);
    out.hi_ex_1_ovf_neg = m_exp[2].getOvfNegD(c);
    return out;
}

// The copies of the late lines, each from the line its original's node
// reads (the conversions from the input lines).
void BlahKernel::copyLateLines45(int64_t c)
{
    LateCopies& n = m_copies;
    n.a.write(c, toWorking(m_b0.a_in.read(c)));
    n.b.write(c, toWorking(m_b0.b_in.read(c)));
    n.a_d4.write(c, n.a.read(c));
    n.a_d180.write(c, m_b0.a_d178.read(c));
    n.hi_b_d178.write(c, m_b0.hi_b_d176.read(c));
    n.r_d308.write(c, m_b3.r_d305.read(c));
    n.r_d85.write(c, m_b3.r_d84.read(c));
    n.r_d61.write(c, m_b0.r_d57.read(c));
}

void BlahKernel::copyLateLines6(int64_t c)
{
    LateCopies& n = m_copies;
    n.r_d308_6.write(c, m_b3.r_d305.read(c));
    n.r_d85_6.write(c, m_b3.r_d84.read(c));
    n.r_nz_6.write(c, neq_float(m_b3.r_d305.read(c), m_b5.c_zero));
}

} // namespace kelvrasim
