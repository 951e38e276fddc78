// The whole kernel on a small design: every triple fed to "a", "b" and "r"
// comes back on "output" as the bivariate normal distribution function.
// References: an accurate value by numerical integration of the integral
// form with Phi from erfc (independent of the kernel's algorithm); the
// kernel's own formulas in plain double (BivarReference.h); closed forms
// worked by hand (Phi2(0,0,0), r = +-1); and the cycle counts that the
// kernel's gates and the base's flush rules give, worked by hand below.

#include <gtest/gtest.h>

#include <boost/math/quadrature/gauss_kronrod.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kernels/BlahKernel/BivarReference.h"
#include "tests/kernels/BlahKernel/KernelHarness.h"

using kernelharness::KernelHarness;
using kernelharness::Triple;

namespace {

double phiErfc(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// P(X <= a, Y <= b) = Phi(a) Phi(b)
//   + 1/(2 pi) * integral over t from 0 to asin(r) of
//     exp(-(a^2 + b^2 - 2ab sin t) / (2 cos^2 t)),
// the integral form with r = sin t (smooth on the open interval). Adaptive
// Gauss-Kronrod; checked offline against tanh-sinh quadrature to 1e-12.
double accurateBivariate(double a, double b, double r)
{
    const double prod = phiErfc(a) * phiErfc(b);
    if (r == 0.0)
        return prod;
    auto f = [a, b](double t) {
        const double s = std::sin(t), c = std::cos(t);
        return std::exp(-(a * a + b * b - 2.0 * a * b * s) / (2.0 * c * c));
    };
    double error = 0;
    const double integral =
        boost::math::quadrature::gauss_kronrod<double, 31>::integrate(f, 0.0, std::asin(r), 10, 1e-11, &error);
    return prod + integral / (2.0 * M_PI);
}

// The output word of the kernel for each triple, one run for all.
std::vector<double> runKernel(const std::vector<Triple>& triples)
{
    KernelHarness h;
    return h.evaluate(triples);
}

// Random triples with |a|, |b| <= 30 (most within 4, where the function
// is not simply 0 or 1), and r uniform on (-1, 1), near +-0.7 or near +-1
// in equal shares.
std::vector<Triple> randomTriples(size_t count)
{
    std::mt19937_64 gen(20261215);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Triple> triples;
    for (size_t i = 0; i < count; ++i) {
        Triple t;
        t.a = (i % 3 == 0 ? 30.0 : 4.0) * u(gen);
        t.b = (i % 5 == 0 ? 30.0 : 4.0) * u(gen);
        const double sign = u(gen) < 0 ? -1.0 : 1.0;
        switch (i % 3) {
        case 0:
            t.r = u(gen);
            break;
        case 1:
            t.r = sign * (0.7 + 0.01 * u(gen));
            break;
        default:
            t.r = sign * (1.0 - 0.01 * std::fabs(u(gen)));
            break;
        }
        triples.push_back(t);
    }
    return triples;
}

// Triples in the high-correlation regime with r > 0, so that the third
// debug text prints the output value itself.
std::vector<Triple> highTriples(size_t n)
{
    std::vector<Triple> triples;
    for (size_t i = 0; i < n; ++i)
        triples.push_back({-1.0 + 0.01 * double(i % 200), 0.5 - 0.003 * double(i % 300), 0.9});
    return triples;
}

class RandomTriples : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        triples = new std::vector<Triple>(randomTriples(1500));
        outputs = new std::vector<double>(runKernel(*triples));
    }
    static void TearDownTestSuite()
    {
        delete triples;
        delete outputs;
    }
    static std::vector<Triple>* triples;
    static std::vector<double>* outputs;
};
std::vector<Triple>* RandomTriples::triples = nullptr;
std::vector<double>* RandomTriples::outputs = nullptr;

TEST_F(RandomTriples, AgreeWithTheIntegralFormWithin1e6)
{
    ASSERT_EQ(triples->size(), outputs->size());
    for (size_t i = 0; i < triples->size(); ++i) {
        const Triple& t = (*triples)[i];
        EXPECT_NEAR(accurateBivariate(t.a, t.b, t.r), (*outputs)[i], 1e-6)
            << "a " << t.a << " b " << t.b << " r " << t.r;
    }
}

TEST_F(RandomTriples, AgreeWithTheDoubleFormulasWithin1e9)
{
    ASSERT_EQ(triples->size(), outputs->size());
    for (size_t i = 0; i < triples->size(); ++i) {
        const Triple& t = (*triples)[i];
        EXPECT_NEAR(bivarref::bivariate(t.a, t.b, t.r), (*outputs)[i], 1e-9)
            << "a " << t.a << " b " << t.b << " r " << t.r;
    }
}

TEST(BlahKernelEndToEnd, SpecialValues)
{
    struct Case {
        Triple in;
        double expected;
        double tolerance;
        const char* source;
    };
    const Case cases[] = {
        // phi(0) = 0.5 exactly in both factors, r = 0 adds 0 * 0.
        {{0.0, 0.0, 0.0}, 0.25, 0.0, "by hand"},
        // r = 1: the pair is X = Y, so P = Phi(min(a, b)).
        {{0.5, 1.5, 1.0}, phiErfc(0.5), 1e-9, "Phi(min) from erfc"},
        {{2.0, -1.25, 1.0}, phiErfc(-1.25), 1e-9, "Phi(min) from erfc"},
        {{-3.0, -3.0, 1.0}, phiErfc(-3.0), 1e-9, "Phi(min) from erfc"},
        // r = -1: Y = -X, so P = max(0, Phi(a) - Phi(-b)).
        {{1.0, 0.5, -1.0}, phiErfc(1.0) - phiErfc(-0.5), 1e-9, "from erfc"},
        {{-1.0, 0.5, -1.0}, 0.0, 1e-9, "a <= -b"},
        // r = 0: independent, Phi(a) Phi(b).
        {{1.0, -2.0, 0.0}, phiErfc(1.0) * phiErfc(-2.0), 1e-9, "from erfc"},
        {{1.0, -2.0, -0.0}, phiErfc(1.0) * phiErfc(-2.0), 1e-9, "from erfc"},
    };
    std::vector<Triple> triples;
    for (const Case& c : cases)
        triples.push_back(c.in);
    const std::vector<double> out = runKernel(triples);
    ASSERT_EQ(triples.size(), out.size());
    for (size_t i = 0; i < triples.size(); ++i) {
        const Triple& t = cases[i].in;
        EXPECT_NEAR(cases[i].expected, out[i], cases[i].tolerance)
            << "a " << t.a << " b " << t.b << " r " << t.r << " (" << cases[i].source << ")";
    }
    // -0.0 takes the same path as +0.0 (r != 0 and r < 0 are both false).
    EXPECT_EQ(kernelharness::bitsOf(out[6]), kernelharness::bitsOf(out[7]));
}

// Not-a-number leaves as the double NaN with only the top mantissa bit set
// (the output conversion's NaN). A NaN r takes the low branch (|r| >= 0.7
// and r != 0 give 0 and 1 for it). With |r| >= 0.7 and h = a * sign(r) * b
// below -(709.78 + ln s)(1 + s), s = sqrt(1 - 0.9084 (1 - r^2)) (-1229.2 at
// |r| = 0.7, -1419.6 at 1), the high branch's exp(-h / (1 + s)) / s at its
// last Gauss point overflows to infinity and the result is NaN where the
// true value is about Phi(min(a, b)), here 0 and 1: the modelled hardware
// does so, and the double formulas agree.
TEST(BlahKernelEndToEnd, NotANumberLeavesAsTheCanonicalNaN)
{
    const std::vector<Triple> triples = {{0.5, 0.25, std::nan("")}, {-40.0, 40.0, 0.8}, {40.0, 40.0, -0.9}};
    const std::vector<double> out = runKernel(triples);
    ASSERT_EQ(triples.size(), out.size());
    for (size_t i = 0; i < triples.size(); ++i) {
        const Triple& t = triples[i];
        EXPECT_EQ(0x7ff8000000000000ULL, kernelharness::bitsOf(out[i])) << "triple " << i;
        EXPECT_TRUE(std::isnan(bivarref::bivariate(t.a, t.b, t.r))) << "triple " << i;
    }
}

// The counter wraps from 2^48 - 1 to 0: with "run_cycle_count" 2^48 - 1 the
// bit is set in the call that shows 2^48 - 1 and the next call, showing 0,
// starts the flush.
TEST(BlahKernelEndToEnd, RunCounterWrapsAt2To48)
{
    const uint64_t top = (uint64_t(1) << 48) - 1;
    KernelHarness h;
    h.load(highTriples(5));
    h.setRegister("run_cycle_count", 48, top);
    h.start();
    h.kernel->setRunCounter(top - 2);
    const uint64_t shown[] = {top - 2, top - 1, top, 0};
    for (int call = 0; call < 4; ++call) {
        h.bench.step();
        EXPECT_EQ(int64_t(call + 1), h.kernel->getCycleCount());
        EXPECT_EQ(shown[call], h.getRegister("current_run_cycle_count", 48)) << "call " << call;
        EXPECT_EQ(call == 3, h.kernel->isFlushing()) << "call " << call;
    }
    h.bench.step();  // flushing: the register is no longer written
    EXPECT_EQ(0u, h.getRegister("current_run_cycle_count", 48));
}

// The threshold 0.7 is compared as its nearest 40-bit pattern
// 0x3fe6666666666; the double 0.7 converts to exactly that pattern. At
// (-0.8, 0.7) the two branches differ by about 3.5e-7 (computed with the
// double formulas), far above the kernel's 1e-9 agreement with them.
TEST(BlahKernelEndToEnd, RegimeSwitchesAtThePatternNearest07)
{
    const double below = bivarref::fromPattern(0x3fe6666666665ULL);  // one 40-bit step less
    const double a = -0.8, b = 0.7;
    struct Case {
        double r;
        bool high;
    };
    const Case cases[] = {{0.7, true}, {below, false}, {-0.7, true}, {-below, false}};
    std::vector<Triple> triples;
    for (const Case& c : cases)
        triples.push_back({a, b, c.r});
    const std::vector<double> out = runKernel(triples);
    ASSERT_EQ(triples.size(), out.size());
    for (size_t i = 0; i < triples.size(); ++i) {
        const double r = cases[i].r;
        const double hi = r < 0 ? bivarref::phi(a) - bivarref::highBranch(a, b, r) : bivarref::highBranch(a, b, r);
        const double lo = bivarref::lowBranch(a, b, r);
        ASSERT_GT(std::fabs(hi - lo), 1e-7);
        EXPECT_NEAR(cases[i].high ? hi : lo, out[i], 1e-9) << "r " << r;
    }
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CycleAccounting : public testing::TestWithParam<size_t> {};

// With "run_cycle_count" = N the counter reaches N in call N, call N + 1
// writes N + 1 and starts the flush at flush level 1. Input requests stop
// once the flush level passes data stage - 4, which leaves exactly N reads
// per input; the output is written from fill level 620 (counter 620) until
// flush level 619: N words. A word written with counter c is pushed into the
// connection in the next enabled cycle and delivered to the sink at the
// start of the pass after that, when the counter is c + 2. The
// printfs (stage 603) likewise fire N times. The output is done once the
// flush level exceeds 622, after enabled cycle N + 622 (counter N + 623).
TEST_P(CycleAccounting, NTriplesInNWordsOutAndAFlushThatEnds)
{
    const size_t n = GetParam();
    KernelHarness h;
    const std::vector<Triple> triples = highTriples(n);
    h.load(triples);
    ASSERT_TRUE(h.run(static_cast<unsigned>(n) + 2000));

    for (int port = 0; port < 3; ++port)
        EXPECT_EQ(n, h.source.pulled[port]) << "port " << port;
    ASSERT_EQ(n, h.sink.words.size());
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(int64_t(622 + i), h.sink.arrivalCycles[i]) << "word " << i;
    EXPECT_EQ(n + 1, h.getRegister("current_run_cycle_count", 48));
    EXPECT_EQ(int64_t(n + 623), h.kernel->getCycleCount());

    const std::vector<std::string> lines = linesOf(h.debugText());
    ASSERT_EQ(3 * n, lines.size());
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(0u, lines[3 * i].rfind("Kernel LH = ", 0)) << lines[3 * i];
        EXPECT_EQ(0u, lines[3 * i + 1].rfind("Kernel LH2 = ", 0)) << lines[3 * i + 1];
        char expected[64];
        std::snprintf(expected, sizeof expected, "Kernel  Bivarcumnorm= %f", kernelharness::doubleOf(h.sink.words[i]));
        EXPECT_EQ(expected, lines[3 * i + 2]);
    }
}

INSTANTIATE_TEST_SUITE_P(RunLengths, CycleAccounting, testing::Values(0, 1, 5, 700));

// The "Kernel LH" and "Kernel LH2" texts of a call belong to the sample
// whose output follows 16 cycles later (both printf nodes sit at stage 603,
// the output at 619): text i prints hi_lh0 and hi_lh_5 of triple i. Triples
// that differ from one to the next make a text of any other sample show.
// Reference: the kernel's formulas in plain double (BivarReference.h); a
// text has six decimals, and the double formulas agree with the kernel's
// 40-bit mantissa to about 1e-11, so a text lies within 5e-7 + 1e-9 of it.
TEST(BlahKernelEndToEnd, LhTextsPrintTheValuesOfTheirOwnTriple)
{
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> ab(-2.5, 2.5), r(-0.95, 0.95);
    std::vector<Triple> triples;
    for (int i = 0; i < 60; ++i) {
        const double a = ab(gen), b = ab(gen);
        triples.push_back({a, b, r(gen)});
    }
    KernelHarness h;
    h.load(triples);
    ASSERT_TRUE(h.run(static_cast<unsigned>(triples.size()) + 2000));
    const std::vector<std::string> lines = linesOf(h.debugText());
    ASSERT_EQ(3 * triples.size(), lines.size());
    for (size_t i = 0; i < triples.size(); ++i) {
        const Triple& t = triples[i];
        const bivarref::HighBranch want = bivarref::highBranchValues(t.a, t.b, t.r);
        const struct {
            const char* head;
            double value;
        } texts[] = {{"Kernel LH = ", want.hi_lh0}, {"Kernel LH2 = ", want.hi_lh_5}};
        for (int k = 0; k < 2; ++k) {
            const std::string& line = lines[3 * i + std::size_t(k)];
            const std::string head = texts[k].head;
            ASSERT_EQ(0u, line.rfind(head, 0)) << line;
            EXPECT_NEAR(texts[k].value, std::stod(line.substr(head.size())), 5e-7 + 1e-9)
                << "text " << i << ": " << line << " (a " << t.a << " b " << t.b << " r " << t.r << ")";
        }
    }
}

TEST(BlahKernelEndToEnd, ThrottledSourcesAndAStallingSinkGiveTheSameWords)
{
    const std::vector<Triple> triples = randomTriples(40);
    KernelHarness plain;
    const std::vector<double> expected = plain.evaluate(triples);
    ASSERT_EQ(triples.size(), expected.size());
    struct Case {
        unsigned sourcePeriod;
        unsigned sinkPeriod;
    };
    const Case cases[] = {{3, 1}, {1, 4}, {2, 3}};
    for (const Case& c : cases) {
        KernelHarness h;
        h.source.period = c.sourcePeriod;
        h.sink.period = c.sinkPeriod;
        const std::vector<double> out = h.evaluate(triples);
        ASSERT_EQ(expected.size(), out.size()) << c.sourcePeriod << "/" << c.sinkPeriod;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(kernelharness::bitsOf(expected[i]), kernelharness::bitsOf(out[i]))
                << "word " << i << " with periods " << c.sourcePeriod << "/" << c.sinkPeriod;
        // Stalls cost passes, not enabled cycles.
        EXPECT_EQ(int64_t(triples.size() + 623), h.kernel->getCycleCount());
        EXPECT_GT(h.bench.pass, plain.bench.pass + 20);
    }
}

// A port disabled before the reset is never read: its hold register keeps
// its reset value +0.0, so every triple is computed with 0 in its place.
TEST(BlahKernelEndToEnd, ForceDisabledInputReadsNothingAndHoldsZero)
{
    const std::vector<Triple> triples = randomTriples(12);
    struct Case {
        const char* reg;
        int port;  // source port index: a 0, r 1, b 2
    };
    const Case cases[] = {{"io_a_force_disabled", 0}, {"io_r_force_disabled", 1}, {"io_b_force_disabled", 2}};
    for (const Case& c : cases) {
        KernelHarness h;
        h.setRegister(c.reg, 1, 1);
        const std::vector<double> out = h.evaluate(triples);
        ASSERT_EQ(triples.size(), out.size()) << c.reg;
        for (int port = 0; port < 3; ++port)
            EXPECT_EQ(port == c.port ? 0u : triples.size(), h.source.pulled[port]) << c.reg << " port " << port;
        for (size_t i = 0; i < triples.size(); ++i) {
            Triple t = triples[i];
            (c.port == 0 ? t.a : c.port == 1 ? t.r : t.b) = 0.0;
            EXPECT_NEAR(bivarref::bivariate(t.a, t.b, t.r), out[i], 1e-9) << c.reg << " triple " << i;
        }
    }
}

// Disabled in mid-run by a host write, input "a" stops being read after the
// requests already queued; from then on every triple sees the last a read.
TEST(BlahKernelEndToEnd, InputDisabledInMidRunHoldsItsLastValue)
{
    const std::vector<Triple> triples = randomTriples(60);
    KernelHarness h;
    h.load(triples);
    h.start();
    for (int i = 0; i < 100; ++i)
        h.bench.step();
    testing::internal::CaptureStdout();  // the reload message
    h.hostWrite("io_a_force_disabled", 1, 1);
    ASSERT_TRUE(h.finish(5000));
    EXPECT_EQ("BlahKernel: Mapped Elements Changed: Reloaded\n", testing::internal::GetCapturedStdout());

    const size_t readA = h.source.pulled[0];
    ASSERT_GT(readA, 0u);
    ASSERT_LT(readA, triples.size());
    EXPECT_EQ(triples.size(), h.source.pulled[1]);
    EXPECT_EQ(triples.size(), h.source.pulled[2]);
    ASSERT_EQ(triples.size(), h.sink.words.size());
    for (size_t i = 0; i < triples.size(); ++i) {
        const Triple& t = triples[i];
        const double a = i < readA ? t.a : triples[readA - 1].a;
        EXPECT_NEAR(bivarref::bivariate(a, t.b, t.r), kernelharness::doubleOf(h.sink.words[i]), 1e-9)
            << "triple " << i;
    }
}

// With the output disabled nothing reaches the sink, while the inputs, the
// printfs, the counter and the flush go on as usual.
TEST(BlahKernelEndToEnd, ForceDisabledOutputWritesNothing)
{
    const size_t n = 5;
    KernelHarness h;
    h.setRegister("io_output_force_disabled", 1, 1);
    h.load(highTriples(n));
    ASSERT_TRUE(h.run(3000));
    EXPECT_TRUE(h.sink.words.empty());
    for (int port = 0; port < 3; ++port)
        EXPECT_EQ(n, h.source.pulled[port]);
    EXPECT_EQ(3 * n, linesOf(h.debugText()).size());
    EXPECT_EQ(n + 1, h.getRegister("current_run_cycle_count", 48));
    EXPECT_EQ(int64_t(n + 623), h.kernel->getCycleCount());
}

} // namespace
