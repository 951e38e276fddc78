// The kernel's normal distribution function unit: its range boundaries and
// special values, its 345-cycle schedule, cutting it between two calls, its
// accessors and a sweep against the C library's erfc.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "FloatPatterns.h"
#include "kernels/BlahKernel/BlahKernel.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"
#include "sim/SimException.h"
#include "sim/hwtypes/HWValueAccess.h"

namespace kelvrasim {
namespace {

typedef HWFloat<11, 41> Float;

// phi(x) = erfc(-x / sqrt 2) / 2.
double phiReference(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// A normal-CDF unit with its own exponential unit.
struct Unit {
    ExpUnit exp;
    NormCdfUnit cdf;
    Unit() : cdf(exp)
    {
        static const BlahKernelConstants pool;
        exp.loadConstants(pool);
        BlahKernel::loadExpTables(exp);
        cdf.loadConstants(pool);
    }
};

// Runs one input read in cycle 0 (NaN in every other cycle, so that leaks
// between inputs show) and calls probe(unit, cycle) before each cycle's run.
template <typename Probe>
Float cdfOnce(const Float& x, Probe probe)
{
    std::unique_ptr<Unit> u(new Unit());
    for (int64_t c = 0; c < NormCdfUnit::LATENCY; ++c) {
        probe(*u, c);
        u->cdf.run(c, c == 0 ? x : Float::NaN());
    }
    return u->cdf.out(NormCdfUnit::LATENCY);
}

Float cdfOnce(const Float& x)
{
    return cdfOnce(x, [](Unit&, int64_t) {});
}

double constant(uint64_t p) { return fromPattern(p).getValueAsDouble(); }

// The unit's approximation evaluated in host double arithmetic with the
// host's exp, from the same constants: the rational form below the stored
// limit, the continued fraction up to 37, 0 beyond, reflected for x > 0.
double approximationInDoubles(double x)
{
    static const uint64_t p[7] = {0x3FA20DED0B580, 0x3FE66989BE8EA, 0x40197EEFF2A87, 0x4040F4D8CBB02,
                                  0x405C05131CA59, 0x406BA6D5C7A29, 0x406B869EA974C};
    static const uint64_t q[8] = {0x3FB6A09E667F4, 0x3FFC173673888, 0x4030106DF11BD, 0x4055B1F78433A,
                                  0x4072890729BA8, 0x4083EAAB47FA1, 0x4088CE9CB2989, 0x407B869EA974C};
    const double a = std::fabs(x);
    const double e = std::exp(-a * a * 0.5);
    double cum = 0.0;
    if (a > 37.0) {
        cum = 0.0;
    } else if (a < constant(0x401C48C6001F1)) {
        double num = constant(p[0]), den = constant(q[0]);
        for (int i = 1; i < 7; ++i)
            num = num * a + constant(p[i]);
        for (int i = 1; i < 8; ++i)
            den = den * a + constant(q[i]);
        cum = e * num / den;
    } else {
        const double cf = a + 1.0 / (a + 2.0 / (a + 3.0 / (a + 4.0 / (a + constant(0x3FE4CCCCCCCCD)))));
        cum = e / cf / constant(0x40040D931FF62);
    }
    return x > 0 ? 1.0 - cum : cum;
}

// |got - ref| within rel * ref for x <= 0; for x > 0 the result is
// 1 - phi(-x), rounded to 40 bits below 1.0, so 2^-40 is added.
void expectClose(double got, double ref, double rel, double x, const char* against)
{
    if (x <= 0) {
        EXPECT_LE(std::fabs(got - ref), rel * ref) << "x = " << x << " against " << against;
    } else {
        EXPECT_LE(std::fabs(got - ref), std::ldexp(1.0, -40) + rel * (1 - ref)) << "x = " << x << " against " << against;
    }
}

// Against erfc, within the approximation's own accuracy: double precision
// in absolute terms, which in the tails beyond |x| = 6 is a relative error
// of up to 6e-9 (the double evaluation above shows it against erfc).
// Against the double evaluation of the same formula, within the error of
// this arithmetic: about forty roundings at 2^-41 and the exponential unit's
// own error stay under 1e-10; on top, x * x rounded to 40 mantissa bits
// moves the exponential's argument by up to (x^2 / 2) * 2^-40, which
// becomes a relative error of the result. A wrong constant, tap, path or
// operand order shows far above these bounds.
void expectNearPhi(const Float& out, double x)
{
    const double got = out.getValueAsDouble();
    const double argument_rounding = x * x * 0.5 * std::ldexp(1.0, -40);
    expectClose(got, phiReference(x), 1e-8 + argument_rounding, x, "erfc");
    expectClose(got, approximationInDoubles(x), 1e-10 + argument_rounding, x, "the approximation in doubles");
}

const uint64_t kNoPattern = ~uint64_t(0);  // compare with erfc instead

struct EdgeCase {
    uint64_t x;
    uint64_t expected;  // or kNoPattern
    long small, big, pos;
    const char* what;
};

// Expected by hand from the unit's formulas: at x = +-0 both Horner chains
// give exactly P6 and Q7 = 2 * P6 and exp(-0) = 1, so phi = 0.5 exactly;
// beyond 37 cum is 0.0 (out 0.0, or 1 - 0.0 for x > 0); at +-37 phi(-37)
// is about 5.7e-300, so the complement rounds to 1.0; NaN ends as the
// divisions' canonical NaN.
const EdgeCase kEdges[] = {
    {0x0000000000000, 0x3fe0000000000, 1, 0, 0, "+0"},
    {0x8000000000000, 0x3fe0000000000, 1, 0, 0, "-0"},
    {0x401C48C6001F1, kNoPattern, 0, 0, 1, "lim: continued fraction"},
    {0x401C48C6001F0, kNoPattern, 1, 0, 1, "one below lim: rational"},
    {0xC01C48C6001F1, kNoPattern, 0, 0, 0, "-lim"},
    {0xC01C48C6001F0, kNoPattern, 1, 0, 0, "one below -lim in magnitude"},
    {0x4042800000000, 0x3ff0000000000, 0, 0, 1, "37"},
    {0xC042800000000, kNoPattern, 0, 0, 0, "-37: continued fraction"},
    {0x4042800000001, 0x3ff0000000000, 0, 1, 1, "one above 37"},
    {0xC042800000001, 0x0000000000000, 0, 1, 0, "one below -37"},
    {0x7ff0000000000, 0x3ff0000000000, 0, 1, 1, "+inf"},
    {0xfff0000000000, 0x0000000000000, 0, 1, 0, "-inf"},
    {0x7ff8000000000, 0x7ff8000000000, 0, 0, 0, "NaN"},
    {0xfff0000000001, 0x7ff8000000000, 0, 0, 0, "NaN with sign and another payload"},
};

TEST(NormCdfUnit, EdgeTable)
{
    for (const EdgeCase& e : kEdges) {
        long small = -1, big = -1, pos = -1;
        const Float out = cdfOnce(fromPattern(e.x), [&](Unit& u, int64_t c) {
            if (c == 330) small = u.cdf.getSmallD(c).getValueAsLong();
            if (c == 331) big = u.cdf.getBigD(c).getValueAsLong();
            if (c == 344) pos = u.cdf.getPosD(c).getValueAsLong();
        });
        EXPECT_EQ(small, e.small) << e.what;
        EXPECT_EQ(big, e.big) << e.what;
        EXPECT_EQ(pos, e.pos) << e.what;
        if (e.expected == kNoPattern) {
            expectNearPhi(out, fromPattern(e.x).getValueAsDouble());
        } else {
            EXPECT_EQ(pattern(out), e.expected) << e.what;
        }
    }
}

// Back-to-back inputs: each result appears 345 cycles after its input,
// equal to that input's result alone, and not one cycle earlier.
TEST(NormCdfUnit, ScheduleOfSuccessiveInputs)
{
    const double xs[] = {-3.5, 0.25, -0.0, 12.0, -8.0, 1.5, -40.0, 2.0};
    const int64_t n = sizeof xs / sizeof xs[0];
    std::vector<uint64_t> alone;
    for (double x : xs)
        alone.push_back(pattern(cdfOnce(Float(x))));

    std::unique_ptr<Unit> u(new Unit());
    for (int64_t c = 0; c < n + NormCdfUnit::LATENCY; ++c) {
        if (c >= NormCdfUnit::LATENCY) {
            const int64_t t = c - NormCdfUnit::LATENCY;
            EXPECT_EQ(pattern(u->cdf.out(c)), alone[t]) << "input " << t;
            if (t + 1 < n && alone[t + 1] != alone[t]) {
                EXPECT_NE(pattern(u->cdf.out(c)), alone[t + 1]) << "input " << t + 1 << " seen early";
            }
        }
        u->cdf.run(c, c < n ? Float(xs[c]) : Float());
    }
}

// The two cuts of the kernel's block partition (phi_min between blocks 3
// and 4, phi_b between blocks 4 and 5), each with the values its record
// carries, give the results of the uncut unit.
TEST(NormCdfUnit, KernelCutsGiveTheSameResults)
{
    const double xs[] = {-1.25, 3.0, -9.5, 0.0, 0.75, -40.0};
    for (int which = 0; which < 2; ++which) {
        const NormCdfUnit::NodeSet first =
            which == 0 ? BlahKernelBlock3Nodes::PHI_MIN_NODES_IN_BLOCK3 : BlahKernelBlock4Nodes::PHI_B_NODES_IN_BLOCK4;
        const ExpUnit::NodeSet expSecond = which == 0 ? BlahKernelBlock3Nodes::PHI_MIN_EXP_NODES_IN_BLOCK4
                                                      : BlahKernelBlock4Nodes::PHI_B_EXP_NODES_IN_BLOCK5;
        std::unique_ptr<Unit> whole(new Unit());
        std::unique_ptr<Unit> cut(new Unit());
        for (int64_t c = 0; c < 6 + NormCdfUnit::LATENCY; ++c) {
            const Float x(xs[c % 6]);
            whole->cdf.run(c, x);
            cut->cdf.run(c, x, first, ExpUnit::ALL_NODES & ~expSecond);
            NormCdfUnit::Carried in;
            const Float ax = absFloat(x);
            const ExpUnit::Bit x_pos_d = cut->exp.getXPosD(c);
            const ExpUnit::Bit e14_low = cut->exp.getE14Low(c);
            const HWRawBits<2> select = cut->exp.getSelect(c);
            const HWRawBits<12> high = cut->exp.getExpHigh(c);
            in.ax = &ax;
            if (which == 0) {
                in.exp.x_pos_d = &x_pos_d;
                in.exp.e14_low = &e14_low;
            } else {
                in.exp.select = &select;
                in.exp.exp_high = &high;
            }
            cut->cdf.run(c, Float::NaN(), NormCdfUnit::ALL_NODES & ~first, expSecond, in);  // x only through ax
        }
        for (int64_t c = NormCdfUnit::LATENCY; c < 6 + NormCdfUnit::LATENCY; ++c)
            ASSERT_EQ(pattern(cut->cdf.out(c)), pattern(whole->cdf.out(c))) << "cut " << which;
    }
}

TEST(NormCdfUnit, Accessors)
{
    // x = -2: |x| = 2 (0x4000000000000) on every tap when due, the argument
    // -(2 * 2) * 0.5 = -2 exactly, and its exponential exp(-2) within the
    // exponential unit's accuracy.
    const int taps[] = {57, 84, 96, 108, 114, 120, 132, 144, 156, 167, 168, 171, 180, 192, 204, 216, 228};
    cdfOnce(Float(-2.0), [&](Unit& u, int64_t c) {
        for (int n : taps) {
            if (c == n) {
                EXPECT_EQ(pattern(u.cdf.getAxTap(n, c)), 0x4000000000000u) << "tap " << n;
            }
        }
        if (c == NormCdfUnit::EXP_START) {
            EXPECT_EQ(pattern(u.cdf.getArg(c)), 0xc000000000000u);
        }
        if (c == NormCdfUnit::EXP_START + ExpUnit::LATENCY) {
            EXPECT_NEAR(u.cdf.getExpo(c).getValueAsDouble(), std::exp(-2.0), 1e-12 * std::exp(-2.0));
        }
    });
    EXPECT_EQ(pattern(absFloat(fromPattern(0xfff0000000001))), 0x7ff0000000001u);
    std::unique_ptr<Unit> u(new Unit());
    EXPECT_THROW(u->cdf.getAxTap(100, 0), SimException);
}

// The reset refills the pure delay lines only: the result line keeps its
// value, and an input after the reset is computed as before.
TEST(NormCdfUnit, ResetKeepsResultLineAndLaterInputsExact)
{
    const Float x(-1.0);
    const uint64_t expected = pattern(cdfOnce(x));
    std::unique_ptr<Unit> u(new Unit());
    int64_t c = 0;
    for (; c <= NormCdfUnit::LATENCY; ++c)
        u->cdf.run(c, x);
    EXPECT_EQ(pattern(u->cdf.out(c)), expected);
    u->cdf.resetDelayLines();
    u->exp.resetDelayLines();
    EXPECT_EQ(pattern(u->cdf.out(c)), expected);
    const int64_t t = c + 7;
    for (; c < t + NormCdfUnit::LATENCY; ++c)
        u->cdf.run(c, c == t ? x : Float());
    EXPECT_EQ(pattern(u->cdf.out(c)), expected);
}

TEST(NormCdfUnit, SweepAgainstErfc)
{
    std::mt19937_64 rng(3452026);
    std::uniform_real_distribution<double> wide(-37.0, 37.0);
    std::uniform_real_distribution<double> narrow(-8.0, 8.0);
    const int n = 4000;
    std::vector<Float> xs;
    for (int i = 0; i < n; ++i)
        xs.push_back(Float(i % 2 ? wide(rng) : narrow(rng)));

    std::unique_ptr<Unit> u(new Unit());
    for (int64_t c = 0; c < n + NormCdfUnit::LATENCY; ++c) {
        if (c >= NormCdfUnit::LATENCY)
            expectNearPhi(u->cdf.out(c), xs[c - NormCdfUnit::LATENCY].getValueAsDouble());
        u->cdf.run(c, c < n ? xs[c] : Float());
    }
}

} // namespace
} // namespace kelvrasim
