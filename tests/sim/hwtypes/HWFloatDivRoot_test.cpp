// Division and square root of HWFloat<11,M> against the host's own double
// unit, computed here independently of the code under test: the operands'
// fields moved into a double (exponent 0 a host denormal), the operation
// run under round-toward-zero with the inexact flag as the sticky bit, and
// the double rounded to M bits to nearest even, its exponent-0 result read
// as if normal (zero, or the smallest normal when the rounding carries).
// At M = 53 the double holds no bit below the result, so there the
// reference is the host's round-to-nearest result, a denormal one read as
// zero: round-to-nearest gives 2^-1022 exactly from (1 - 2^-53) 2^-1022 up.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "float_reference.h"
#include "sim/hwtypes/HWFloatOps.h"

using namespace kelvrasim;
using hwref::bitsOf;
using hwref::doubleOf;

namespace {

template <unsigned int M>
struct Format {
  static constexpr unsigned long MANTISSA = (1UL << (M - 1)) - 1;
  static constexpr unsigned long SIGN = 1UL << (M + 10);
  static constexpr unsigned long INF = 0x7ffUL << (M - 1);
  static constexpr unsigned long NAN_BITS = INF | (1UL << (M - 2));

  static HWFloat<11, M> value(unsigned long bits) { return HWFloat<11, M>(varint_u<11 + M>(bits)); }
  static unsigned long bits(const HWFloat<11, M>& x) { return static_cast<unsigned long>(x.getBitString().toInt64()); }
  static unsigned long make(bool sign, unsigned long exponent, unsigned long mantissa) {
    return (sign ? SIGN : 0) | (exponent << (M - 1)) | (mantissa & MANTISSA);
  }

  // The double the pattern stands for.
  static double host(unsigned long b) {
    const unsigned long sign = (b >> (M + 10)) & 1, exponent = (b >> (M - 1)) & 0x7ff;
    return doubleOf((sign << 63) | (exponent << 52) | ((b & MANTISSA) << (53 - M)));
  }

  // The pattern that the host's result q gives, inexact telling whether q
  // was rounded toward zero.
  static unsigned long fromHost(double q, bool inexact) {
    const unsigned long u = bitsOf(q);
    const unsigned long sign = u >> 63 ? SIGN : 0, exponent = (u >> 52) & 0x7ff, mantissa = u & ((1UL << 52) - 1);
    if (exponent == 0x7ff) return mantissa ? NAN_BITS : sign | INF;
    if constexpr (M == 53) {
      return exponent == 0 ? sign : u;
    } else {
      constexpr int D = 53 - static_cast<int>(M);
      const unsigned long kept = mantissa >> D, rest = mantissa & ((1UL << D) - 1), half = 1UL << (D - 1);
      const bool up = rest > half || (rest == half && (inexact || (kept & 1)));
      const unsigned long packed = (exponent << (M - 1)) + kept + up;  // a carry moves into the exponent
      return sign | (packed >> (M - 1) ? packed : 0);
    }
  }

  // a / b (div) or sqrt(a) on the host, as described at the top.
  static unsigned long reference(bool div, unsigned long a, unsigned long b) {
    const int saved = std::fegetround();
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(M == 53 ? FE_TONEAREST : FE_TOWARDZERO);
    // Read and written through volatile, so that the operation stays
    // between the mode switches.
    volatile double x = host(a), y = host(b);
    volatile double r = div ? x / y : std::sqrt(x);
    const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
    std::fesetround(saved);
    std::feclearexcept(FE_ALL_EXCEPT);
    return fromHost(r, inexact);
  }
};

template <unsigned int M>
void expectMatches(bool div, unsigned long a, unsigned long b, const char* what) {
  typedef Format<M> F;
  const unsigned long want = F::reference(div, a, b);
  // On both paths, under a rounding direction that the operands pick.
  const int mode = hwref::ROUNDING_MODES[(a ^ (b >> 3)) % 4];
  const hwref::BothPaths got = hwref::onBothPaths(
      [&] { return F::bits(div ? div_float<11, M>(F::value(a), F::value(b)) : sqrt_float<11, M>(F::value(a))); },
      mode);
  ASSERT_EQ(got, hwref::agreeing(want)) << what << (div ? " division" : " root") << " at M = " << M << std::hex
                                        << ": a 0x" << a << " b 0x" << b << std::dec << " mode " << mode;
}

// The integer v > 0 (at most M bits) times 2^k.
template <unsigned int M>
unsigned long integerTimesPow2(unsigned long v, long k) {
  const int top = 63 - __builtin_clzl(v);
  return Format<M>::make(false, static_cast<unsigned long>(1023 + top + k), v << (M - 1 - top));
}

// Operands drawn so that every class turns up: values near 1 and across
// the range, denormal operands, quotients in the band below the smallest
// normal (around its carry threshold too) and at the overflow edge, exact
// quotients and roots, significands next to the root table's interval
// bounds, and zeros, infinities and NaNs.
template <unsigned int M>
void checkRandom(unsigned long seed, int count) {
  typedef Format<M> F;
  std::mt19937_64 rng(seed);
  auto below = [&rng](unsigned long n) { return rng() % n; };
  auto mantissa = [&]() {
    switch (below(6)) {
      case 0: return F::MANTISSA;                       // all ones
      case 1: return F::MANTISSA - below(4);            // just below the next power of two
      case 2: return below(4);                          // just above a power of two
      default: return rng() & F::MANTISSA;
    }
  };
  auto special = [&]() {
    const unsigned long s = below(2) ? F::SIGN : 0;
    switch (below(7)) {
      case 0: return s;                                       // zero
      case 1: return s | F::INF;                              // infinity
      case 2: return s | F::INF | (1 + (rng() & (F::MANTISSA - 1)));  // NaN
      case 3: return s | 1;                                   // smallest denormal
      case 4: return s | F::MANTISSA;                         // largest denormal
      case 5: return F::make(s, 2046, F::MANTISSA);           // largest finite
      default: return F::make(s, 1, 0);                       // smallest normal
    }
  };
  auto operand = [&]() {
    const bool s = below(2);
    switch (below(8)) {
      case 0: return F::make(s, 1 + below(2046), mantissa());
      case 1: return F::make(s, 0, mantissa() | (below(2) ? 0 : 1));  // denormal (or zero)
      case 2: return special();
      default: return F::make(s, 1023 - 40 + below(81), mantissa());
    }
  };
  for (int i = 0; i < count; ++i) {
    // Division.
    unsigned long a = operand(), b = operand();
    const unsigned long ea = (a >> (M - 1)) & 0x7ff;
    const unsigned long sb = b & F::SIGN;
    switch (below(6)) {
      case 0:  // the quotient's exponent near -1022: the denormal band and its carry
        if (ea != 0 && ea != 2047)
          b = F::make(sb, std::min(2046UL, std::max(1UL, ea + 1022 - 2 + below(5))), below(2) ? 0 : mantissa());
        break;
      case 1:  // the quotient's exponent near 1023: overflow and the carry into infinity
        if (ea != 0 && ea != 2047)
          b = F::make(sb, std::min(2046UL, std::max(1UL, ea + 2 - 1023 - below(5))), below(2) ? 0 : mantissa());
        break;
      case 2: {  // exact: (u w) / w
        const unsigned long half = 1UL << (M / 2);  // u w stays below 2^M
        const unsigned long u = 1 + below(half - 1), w = 1 + below(half - 1);
        const long k = static_cast<long>(below(200)) - 100;
        a = integerTimesPow2<M>(u * w, k) | (below(2) ? F::SIGN : 0);
        b = integerTimesPow2<M>(w, k - static_cast<long>(below(60)) + 30) | sb;
        break;
      }
      default: break;
    }
    expectMatches<M>(true, a, b, "random");

    // Square root.
    unsigned long x = operand();
    switch (below(6)) {
      case 0: {  // exact: the root of k^2
        const unsigned long k = 1 + below((1UL << (M / 2)) - 1);  // k^2 below 2^M
        x = integerTimesPow2<M>(k * k, 2 * (static_cast<long>(below(400)) - 200));
        break;
      }
      case 1:  // the significand next to one of the bounds i / 64 of [1, 4), both parities
        if constexpr (M > 8) {
          const unsigned long sig = ((64 + below(192)) << (M - 8)) - 1 + below(3);
          const unsigned long top = 63 - __builtin_clzl(sig);
          x = F::make(false, 1023 + below(2) - 40 * below(3), sig << (M - 1 - top));
        }
        break;
      case 2: x &= ~F::SIGN; break;
      default: break;
    }
    expectMatches<M>(false, x, 0, "random");
  }
}

// Hand-picked pairs of the edge classes, every one against every one.
template <unsigned int M>
std::vector<unsigned long> edgeValues() {
  typedef Format<M> F;
  const unsigned long one = F::make(false, 1023, 0);
  const std::vector<unsigned long> positive = {
      0, F::INF, F::NAN_BITS, F::INF | 1, 1, F::MANTISSA, 1UL << (M - 2), F::make(false, 1, 0),
      F::make(false, 1, F::MANTISSA), F::make(false, 2046, F::MANTISSA), F::make(false, 2046, 0), one,
      F::make(false, 1024, 1UL << (M - 2)) /* 3 */, F::make(false, 1023, F::MANTISSA), F::make(false, 1022, 0)};
  std::vector<unsigned long> all = positive;
  for (unsigned long v : positive) all.push_back(v | F::SIGN);
  return all;
}

template <unsigned int M>
void checkEdges() {
  const std::vector<unsigned long> values = edgeValues<M>();
  for (unsigned long a : values) {
    for (unsigned long b : values) expectMatches<M>(true, a, b, "edge");
    expectMatches<M>(false, a, 0, "edge");
  }
}

// The quotient just below the smallest normal around the carry threshold
// (1 - 2^-M) 2^-1022: a with all mantissa bits set divided by powers of two
// and by values next to them, so that its quotient lands on both sides.
template <unsigned int M>
void checkCarryIntoSmallestNormal() {
  typedef Format<M> F;
  for (unsigned long ea = 1; ea < 40; ++ea) {
    for (unsigned long low = 0; low < 4; ++low) {
      const unsigned long a = F::make(false, ea, F::MANTISSA - low);
      for (unsigned long eb = ea + 1020; eb <= std::min(2046UL, ea + 1024); ++eb) {
        expectMatches<M>(true, a, F::make(false, eb, 0), "carry");
        expectMatches<M>(true, a, F::make(true, eb, 1), "carry");
        expectMatches<M>(true, a, F::make(false, eb - 1, F::MANTISSA), "carry");
      }
    }
  }
}

}  // namespace

TEST(HWFloatDivRootTest, MatchTheHostDoubleUnit) {
  checkEdges<4>();
  checkEdges<24>();
  checkEdges<41>();
  checkEdges<51>();
  checkEdges<52>();
  checkEdges<53>();
  checkCarryIntoSmallestNormal<4>();
  checkCarryIntoSmallestNormal<41>();
  checkCarryIntoSmallestNormal<51>();
  checkCarryIntoSmallestNormal<53>();
  checkRandom<4>(4, 40000);
  checkRandom<24>(24, 40000);
  checkRandom<41>(41, 100000);
  checkRandom<51>(51, 40000);
  checkRandom<52>(52, 20000);
  checkRandom<53>(53, 40000);
}

// Neither operation raises a flag or reads the rounding mode: the edge
// pairs (invalid, division by zero, overflow and inexact among them) under
// each mode, with the flags cleared and with only the inexact flag raised
// (where the host's double unit may compute), leave the flags as they were
// and give the same patterns.
TEST(HWFloatDivRootTest, RaiseNoFlagAndFollowNoRoundingMode) {
  typedef Format<41> F;
  const std::vector<unsigned long> values = edgeValues<41>();
  const int saved = std::fegetround();
  for (unsigned long a : values) {
    for (unsigned long b : values) {
      const unsigned long want_q = F::reference(true, a, b), want_r = F::reference(false, a, 0);
      for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
        for (int before : {0, FE_INEXACT}) {
          std::feclearexcept(FE_ALL_EXCEPT);
          if (before) allowHostFloatUnit();
          std::fesetround(mode);
          const unsigned long q = F::bits(div_float<11, 41>(F::value(a), F::value(b)));
          const unsigned long r = F::bits(sqrt_float<11, 41>(F::value(a)));
          const int raised = std::fetestexcept(FE_ALL_EXCEPT);
          std::fesetround(saved);
          std::feclearexcept(FE_ALL_EXCEPT);
          ASSERT_EQ(raised, before) << std::hex << a << " " << b << " mode " << mode;
          ASSERT_EQ(q, want_q) << std::hex << a << " / " << b << " mode " << mode;
          ASSERT_EQ(r, want_r) << std::hex << "sqrt " << a << " mode " << mode;
        }
      }
    }
  }
}
