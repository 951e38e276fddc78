#ifndef KELVRA_TESTS_KERNELS_BLAHKERNEL_BIVARREFERENCE_H
#define KELVRA_TESTS_KERNELS_BLAHKERNEL_BIVARREFERENCE_H

// The bivariate normal distribution function of the BlahKernel graph,
// written again in plain IEEE double: the same two branches, the same
// five-point Gauss-Legendre rule, the same rational and continued-fraction
// forms of the univariate function and the same association of every
// operation, with the graph's constants taken from their 52-bit patterns
// (so the constants are exactly the kernel's). Only the number format
// differs: double instead of the kernel's 40-bit mantissa, and std::exp
// instead of the table-based exponential. The kernel's output should agree
// with it to about 1e-11; the end-to-end tests allow 1e-9.
//
// Header-only, no state; used by the end-to-end tests and the benchmark.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace bivarref {

// The double with the value of a packed HWFloat<11,41> pattern (sign bit
// 51, exponent bits 50..40, mantissa bits 39..0): the same exponent, the 40
// mantissa bits at the top of the double's 52. Exact.
inline double fromPattern(uint64_t pattern)
{
    const uint64_t sign = (pattern >> 51) & 1;
    const uint64_t exponent = (pattern >> 40) & 0x7ff;
    const uint64_t mantissa = pattern & ((uint64_t(1) << 40) - 1);
    const uint64_t bits = (sign << 63) | (exponent << 52) | (mantissa << 12);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The graph's constants, each from its pattern.
struct Constants {
    double gl_x[5] = {fromPattern(0x3fa8049916e7dULL), fromPattern(0x3fcd89b7fa2cdULL), fromPattern(0x3fe0000000000ULL),
                      fromPattern(0x3fe89d920174dULL), fromPattern(0x3fee7fb66e918ULL)};
    double gl_w[5] = {fromPattern(0x3f934e7957265ULL), fromPattern(0x3fa380472f8bdULL), fromPattern(0x3fa72db9f260aULL),
                      fromPattern(0x3fa380472f8bdULL), fromPattern(0x3f934e7957265ULL)};
    double c_lh1 = fromPattern(0x3fc1058377994ULL);
    double c_lh2 = fromPattern(0x3fab2995e1ba5ULL);
    double regime = fromPattern(0x3fe6666666666ULL);  // the pattern nearest 0.7
    double e0_bound = fromPattern(0x3d719799812dfULL);
    // Univariate function.
    double cf_start = fromPattern(0x3fe4ccccccccdULL);  // ~0.65
    double sqrt2pi = fromPattern(0x40040d931ff62ULL);
    double big = fromPattern(0x4042800000000ULL);    // 37
    double small = fromPattern(0x401c48c6001f1ULL);  // ~7.0710678
    double p[7] = {fromPattern(0x3fa20ded0b580ULL), fromPattern(0x3fe66989be8eaULL), fromPattern(0x40197eeff2a87ULL),
                   fromPattern(0x4040f4d8cbb02ULL), fromPattern(0x405c05131ca59ULL), fromPattern(0x406ba6d5c7a29ULL),
                   fromPattern(0x406b869ea974cULL)};
    double q[8] = {fromPattern(0x3fb6a09e667f4ULL), fromPattern(0x3ffc173673888ULL), fromPattern(0x4030106df11bdULL),
                   fromPattern(0x4055b1f78433aULL), fromPattern(0x4072890729ba8ULL), fromPattern(0x4083eaab47fa1ULL),
                   fromPattern(0x4088ce9cb2989ULL), fromPattern(0x407b869ea974cULL)};
};

inline const Constants& constants()
{
    static const Constants k;
    return k;
}

// Phi(x) as the kernel's normal-CDF unit forms it: exp(-x^2/2) P/Q below
// the switch, the continued fraction above it, 0 beyond 37, reflected for
// x > 0.
inline double phi(double x)
{
    const Constants& k = constants();
    const double ax = std::fabs(x);
    const double expo = std::exp(((-ax) * ax) * 0.5);
    double pn = k.p[0] * ax;
    for (int i = 1; i < 7; ++i) {
        pn = pn + k.p[i];
        if (i < 6)
            pn = pn * ax;
    }
    double qn = k.q[0] * ax;
    for (int i = 1; i < 8; ++i) {
        qn = qn + k.q[i];
        if (i < 7)
            qn = qn * ax;
    }
    const double rat = (expo * pn) / qn;
    double cf = ax + k.cf_start;
    cf = ax + 4.0 / cf;
    cf = ax + 3.0 / cf;
    cf = ax + 2.0 / cf;
    cf = ax + 1.0 / cf;
    const double tail = (expo / cf) / k.sqrt2pi;
    const double cum0 = ax < k.small ? rat : tail;
    const double cum = ax > k.big ? 0.0 : cum0;
    return x > 0.0 ? 1.0 - cum : cum;
}

// Values of the high-correlation branch: the accumulator's start hi_lh0,
// the accumulator after the fifth Gauss point hi_lh_5 (the two values the
// kernel's "Kernel LH" and "Kernel LH2" debug texts print) and hi_result,
// the branch without the final correction for r < 0.
struct HighBranch {
    double hi_lh0;
    double hi_lh_5;
    double hi_result;
};

inline HighBranch highBranchValues(double a, double b, double r)
{
    const Constants& k = constants();
    const double hi_b = r < 0.0 ? -b : b;
    const double hi_d = std::fabs(a - hi_b);
    const double hi_s = 1.0 - r * r;
    const double hi_sq = std::sqrt(hi_s);
    const double hi_dn = hi_d / hi_sq;
    const double hi_hk = a * hi_b;
    const double hi_aa = 0.5 - hi_hk * 0.125;
    const double hi_dd = (hi_d * hi_d) * 0.5;
    const double hi_ab = 3.0 - (hi_aa * 2.0) * hi_dd;
    const double phi_dn = phi(hi_dn);
    const double hi_e1 = std::exp((-hi_dd) / hi_s);
    const double lh0 = ((k.c_lh1 * hi_dn) * hi_ab) * (1.0 - phi_dn) - (hi_e1 * (hi_ab + hi_aa * hi_s)) * k.c_lh2;
    double lh = lh0;
    const double hi_e0 = std::exp((-hi_hk) * 0.5);
    for (int n = 0; n < 5; ++n) {
        const double r1 = hi_sq * k.gl_x[n];
        const double rr = r1 * r1;
        const double wex = k.gl_w[n] * std::exp((-hi_dd) / rr);
        const double rs = std::sqrt(1.0 - rr);
        const double rp = 1.0 + rs;
        const double qe = (std::exp((-hi_hk) / rp) / rs) / hi_e0;
        const double h8 = std::fabs(hi_e0) < k.e0_bound ? 0.0 : qe;
        const double f = (h8 - 1.0) - hi_aa * rr;
        lh = lh - wex * f;
    }
    const double hi_lh = std::fabs(r) < 1.0 ? lh : 0.0;
    const double hi_prod = (hi_lh * hi_sq) * hi_e0;
    const double phi_min = phi(a < hi_b ? a : hi_b);
    return {lh0, lh, hi_prod + phi_min};
}

// hi_result of the graph.
inline double highBranch(double a, double b, double r) { return highBranchValues(a, b, r).hi_result; }

// The low-correlation branch (lo_result of the graph).
inline double lowBranch(double a, double b, double r)
{
    const Constants& k = constants();
    const double phi_ab = phi(a) * phi(b);
    const double hk = a * b;
    const double hs = (a * a + b * b) * 0.5;
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) {
        const double t = r * k.gl_x[i];
        const double s = 1.0 - t * t;
        const double q = (t * hk - hs) / s;
        const double term = (k.gl_w[i] * std::exp(q)) / std::sqrt(s);
        sum = i == 0 ? term : sum + term;
    }
    return phi_ab + r * (r != 0.0 ? sum : 0.0);
}

// P(X <= a, Y <= b) for a standard normal pair of correlation r, as the
// graph selects it: the high-correlation branch when |r| >= the threshold
// (with phi(a) - hi_result for r < 0), else the low one.
inline double bivariate(double a, double b, double r)
{
    if (!(std::fabs(r) >= constants().regime))
        return lowBranch(a, b, r);
    const double hi_result = highBranch(a, b, r);
    return r < 0.0 ? phi(a) - hi_result : hi_result;
}

} // namespace bivarref

#endif
