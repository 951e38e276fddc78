#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>

#include "float_reference.h"
#include "sim/hwtypes/HWFloatOps.h"

using namespace kelvrasim;
using hwref::Mpfr;
using hwref::packRounded;
using hwref::toMpfr;
using hwref::toMpz;

namespace {

typedef HWFloat<11, 41> F;

bool gt(const F& a, const F& b) { return gt_float<11, 41>(a, b).getValueAsBool(); }
bool gte(const F& a, const F& b) { return gte_float<11, 41>(a, b).getValueAsBool(); }
bool lt(const F& a, const F& b) { return lt_float<11, 41>(a, b).getValueAsBool(); }
bool neq(const F& a, const F& b) { return neq_float<11, 41>(a, b).getValueAsBool(); }

F pattern(unsigned long bits) { return F(varint_u<52>(bits)); }
unsigned long bitsOf(const F& x) { return static_cast<unsigned long>(x.getBitString().toInt64()); }

const unsigned long ONE = 0x3ff0000000000UL;  // 1.0
const unsigned long NEG = 1UL << 51;          // the sign bit
const unsigned long NAN_BITS = 0x7ff8000000000UL;
const unsigned long INF = 0x7ff0000000000UL;
// 2^k, exactly: biased exponent 1023 + k, mantissa 0.
unsigned long pow2(long k) { return static_cast<unsigned long>(1023 + k) << 40; }

enum Op { ADD, SUB, MUL, DIV, SQRT };

template <unsigned int M>
HWFloat<11, M> apply(Op op, const HWFloat<11, M>& a, const HWFloat<11, M>& b) {
  switch (op) {
    case ADD: return add_float<11, M>(a, b);
    case SUB: return sub_float<11, M>(a, b);
    case MUL: return mul_float<11, M>(a, b);
    case DIV: return div_float<11, M>(a, b);
    case SQRT: return sqrt_float<11, M>(a);
  }
  return HWFloat<11, M>();
}
F apply(Op op, const F& a, const F& b) { return apply<41>(op, a, b); }

// The pattern that MPFR's correctly rounded M-bit result gives under the
// format's rules (no denormals). A quotient below the smallest normal is the
// one exception the hardware makes: the host's double quotient is read with
// exponent 0 as if normal, so it gives 2^-1022 from (1 - 2^-M) * 2^-1022 up
// (at M = 41: the top 40 bits of its mantissa all ones and bit 11 set), else
// zero.
template <unsigned int M>
mpz_class reference(Op op, const HWFloat<11, M>& a, const HWFloat<11, M>& b) {
  Mpfr x, y, r(M), exact(200);
  toMpfr(x.v, a);
  toMpfr(y.v, b);
  switch (op) {
    case ADD: mpfr_add(r.v, x.v, y.v, MPFR_RNDN); break;
    case SUB: mpfr_sub(r.v, x.v, y.v, MPFR_RNDN); break;
    case MUL: mpfr_mul(r.v, x.v, y.v, MPFR_RNDN); break;
    case DIV: mpfr_div(r.v, x.v, y.v, MPFR_RNDN); mpfr_div(exact.v, x.v, y.v, MPFR_RNDZ); break;
    case SQRT: mpfr_sqrt(r.v, x.v, MPFR_RNDN); break;
  }
  // Canonical NaN: exponent all ones, only the top mantissa bit.
  if (mpfr_nan_p(r.v)) return (mpz_class(2047) << (M - 1)) + (mpz_class(1) << (M - 2));
  if (op == DIV && mpfr_regular_p(r.v) && mpfr_get_exp(r.v) - 1 < -1022) {
    Mpfr threshold(64);
    mpfr_set_ui_2exp(threshold.v, (1UL << M) - 1, -1022 - static_cast<long>(M), MPFR_RNDN);
    mpfr_abs(exact.v, exact.v, MPFR_RNDN);  // truncated toward zero: same order against the threshold
    const mpz_class sign = mpz_class(mpfr_signbit(r.v) ? 1 : 0) << (M + 10);
    return mpfr_cmp(exact.v, threshold.v) >= 0 ? sign + (mpz_class(1) << (M - 1)) : sign;
  }
  return packRounded<11, M>(r.v);
}

// Random operands of HWFloat<11,M> against MPFR. Exponents are drawn so
// that sums cancel, products leave the range at both ends and quotients
// reach the denormal band; one division or root operand in eight has
// exponent 0 (a host denormal).
template <unsigned int M>
void checkRandomOperands(unsigned long seed, int count) {
  typedef HWFloat<11, M> G;
  SCOPED_TRACE("mantissa width " + std::to_string(M));
  std::mt19937_64 rng(seed);
  const Op ops[] = {ADD, SUB, MUL, DIV, SQRT};
  for (Op op : ops) {
    for (int i = 0; i < count; ++i) {
      const G a = hwref::randomFloat<11, M>(rng, 1, 2046);
      long lo = 1, hi = 2046;
      const long ea = mpz_class(toMpz(a.getExponent())).get_si();
      if ((op == ADD || op == SUB) && rng() % 2) {
        lo = std::max(1L, ea - 3);
        hi = std::min(2046L, ea + 3);
      } else if (op == MUL && rng() % 2) {
        lo = hi = std::max(1L, std::min(2046L, 1023 - ea + static_cast<long>(rng() % 9) - 4 + (rng() % 2 ? 0 : 2047)));
      } else if (op == DIV && rng() % 2) {
        lo = hi = std::max(1L, std::min(2046L, ea + 1022 - static_cast<long>(rng() % 5)));
      }
      G b = hwref::randomFloat<11, M>(rng, lo, hi);
      G x = a;
      if ((op == DIV || op == SQRT) && rng() % 8 == 0) x = G(a.getSign(), 0UL, a.getMantissa());
      if (op == DIV && rng() % 8 == 0) b = G(b.getSign(), 0UL, b.getMantissa());
      if (op == SQRT) x = G(rng() % 16 == 0, x.getExponent(), x.getMantissa());
      const G got = apply<M>(op, x, b);
      const mpz_class want = reference<M>(op, x, b);
      ASSERT_EQ(toMpz(got.getBitString()), want)
          << "op " << op << " a " << toMpz(x.getBitString()).get_str(16) << " b "
          << toMpz(b.getBitString()).get_str(16);
    }
  }
}

}  // namespace

// Cases worked out by hand from the values they stand for (1.0 is
// 0x3ff0000000000; 2^k has biased exponent 1023 + k).
TEST(HWFloatOpsTest, HandWorkedCases) {
  struct Case {
    const char* what;
    Op op;
    unsigned long a, b, want;
  };
  const Case cases[] = {
      {"1 + 1", ADD, ONE, ONE, pow2(1)},
      {"1 + -1 is +0", ADD, ONE, NEG | ONE, 0},
      {"-0 + -0", ADD, NEG, NEG, NEG},
      {"+0 + -0", ADD, 0, NEG, 0},
      {"-0 - +0", SUB, NEG, 0, NEG},
      {"1 + 2^-41 is a tie kept even", ADD, ONE, pow2(-41), ONE},
      {"(1 + 2^-40) + 2^-41 rounds up to even", ADD, ONE + 1, pow2(-41), ONE + 2},
      {"1.5 * 2^-1022 - 2^-1022 is denormal: +0", SUB, (1UL << 40) | (1UL << 39), 1UL << 40, 0},
      {"+inf + -inf", ADD, INF, NEG | INF, NAN_BITS},
      {"+inf + +inf", ADD, INF, INF, INF},
      {"-inf + 1", ADD, NEG | INF, ONE, NEG | INF},
      {"NaN + 0 keeps the NaN", ADD, NEG | INF | 0x123, 0, NEG | INF | 0x123},
      {"exponent-0 operand counts as zero", ADD, 0x5, ONE, ONE},
      {"NaN + 1", ADD, INF | 0x123, ONE, NAN_BITS},
      {"1 - negative NaN", SUB, ONE, NEG | INF | 0x123, NAN_BITS},
      {"0 - NaN passes the NaN unchanged", SUB, 0, INF | 0x123, INF | 0x123},
      {"-2 * 3", MUL, NEG | pow2(1), pow2(1) | (1UL << 39), NEG | pow2(2) | (1UL << 39)},
      {"-0 * 5", MUL, NEG, pow2(2) | (1UL << 38), NEG},
      {"inf * 0", MUL, INF, 0, NAN_BITS},
      {"0 * -inf", MUL, 0, NEG | INF, NAN_BITS},
      {"-inf * 2", MUL, NEG | INF, pow2(1), NEG | INF},
      {"2^1000 * 2^100 overflows", MUL, pow2(1000), pow2(100), INF},
      {"2^-1000 * 2^-100 underflows", MUL, pow2(-1000), NEG | pow2(-100), NEG},
      {"biased exponent sum - 1023 of exactly 2047", MUL, pow2(1023), pow2(1), INF},
      {"2^-511 * 2^-511 is the smallest normal", MUL, pow2(-511), pow2(-511), pow2(-1022)},
      {"1 / 3", DIV, ONE, pow2(1) | (1UL << 39), 0x3fd5555555555UL},
      {"10 / 3 rounds up", DIV, pow2(3) | (1UL << 38), pow2(1) | (1UL << 39), 0x400aaaaaaaaabUL},
      {"1 / 0", DIV, ONE, 0, INF},
      {"-1 / 0", DIV, NEG | ONE, 0, NEG | INF},
      {"0 / 0", DIV, 0, 0, NAN_BITS},
      {"inf / inf", DIV, INF, NEG | INF, NAN_BITS},
      {"1 / NaN", DIV, ONE, NEG | INF | 1, NAN_BITS},
      {"1 / inf", DIV, ONE, INF, 0},
      {"2^-1000 / 2^30: the double quotient is denormal", DIV, pow2(-1000), pow2(30), 0},
      {"(2 - 2^-40) 2^-1000 / 2^23 carries to 2^-1022", DIV, pow2(-1000) | ((1UL << 40) - 1), pow2(23),
       1UL << 40},
      {"2^1000 / 2^-100 overflows", DIV, pow2(1000), NEG | pow2(-100), NEG | INF},
      {"sqrt 4", SQRT, pow2(2), 0, pow2(1)},
      {"sqrt 2", SQRT, pow2(1), 0, 0x3ff6a09e667f4UL},
      {"sqrt -1", SQRT, NEG | ONE, 0, NAN_BITS},
      {"sqrt -0", SQRT, NEG, 0, NEG},
      {"sqrt +inf", SQRT, INF, 0, INF},
      {"sqrt -inf", SQRT, NEG | INF, 0, NAN_BITS},
      {"sqrt NaN", SQRT, INF | 7, 0, NAN_BITS},
  };
  for (const Case& c : cases) EXPECT_EQ(bitsOf(apply(c.op, pattern(c.a), pattern(c.b))), c.want) << c.what;

  EXPECT_EQ(bitsOf(neg_float<11, 41>(pattern(NAN_BITS))), NEG | NAN_BITS);
  EXPECT_EQ(bitsOf(neg_float<11, 41>(pattern(ONE))), NEG | ONE);
  HWOffsetFix<4, 0, UNSIGNED> flags(varint_u<4>(9UL));
  EXPECT_EQ(bitsOf(add_float<11, 41, false>(pattern(ONE), pattern(ONE), &flags)), pow2(1));
  EXPECT_EQ(bitsOf(div_float<11, 41, false>(pattern(ONE), pattern(0), &flags)), INF);
  EXPECT_EQ(toMpz(flags.getBitString()), 9);  // the record is never written
}

// The kernel's format on the stream of operands it was first tested with;
// 51 bits is the widest mantissa with two bits left below it in the double,
// 52 and 53 leave fewer.
TEST(HWFloatOpsTest, RandomOperandsMatchMpfr) {
  checkRandomOperands<41>(41, 20000);
  checkRandomOperands<51>(51, 5000);
  checkRandomOperands<52>(52, 5000);
  checkRandomOperands<53>(53, 20000);
}

// HWFloat<11,53> is the binary64 layout, so away from the denormal band its
// quotients and roots are the host's own correctly rounded operations in
// round-to-nearest, and its overflow is the host's infinity.
TEST(HWFloatOpsTest, DoubleFormatMatchesHostRounding) {
  typedef HWFloat<11, 53> D;
  struct Case {
    const char* what;
    Op op;
    double a, b;
  };
  const double max = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
  const Case cases[] = {
      {"10 / 3 rounds up", DIV, 10.0, 3.0},
      {"1 / 3", DIV, 1.0, 3.0},
      {"2 / 3", DIV, 2.0, 3.0},
      {"-7 / 0.1", DIV, -7.0, 0.1},
      {"exact 6 / 3", DIV, 6.0, 3.0},
      {"(2^53 - 1) / 3", DIV, 9007199254740991.0, 3.0},
      {"max / 0.5 overflows", DIV, max, 0.5},
      {"-max / 0.75 overflows", DIV, -max, 0.75},
      {"max / max", DIV, max, max},
      {"denormal / denormal", DIV, 3 * tiny, 7 * tiny},
      {"2^-1000 / 2^-1070", DIV, std::ldexp(1.0, -1000), std::ldexp(1.0, -1070)},
      {"1 / 0", DIV, 1.0, 0.0},
      {"-0 / 5", DIV, -0.0, 5.0},
      {"sqrt 2", SQRT, 2.0, 0},
      {"sqrt 3", SQRT, 3.0, 0},
      {"sqrt 0.1", SQRT, 0.1, 0},
      {"sqrt of the largest double", SQRT, max, 0},
      {"sqrt of the smallest denormal", SQRT, tiny, 0},
      {"sqrt (2^53 - 1)^2 rounded", SQRT, 9007199254740991.0 * 9007199254740991.0, 0},
      {"sqrt -0", SQRT, -0.0, 0},
  };
  for (const Case& c : cases) {
    const double want = c.op == DIV ? c.a / c.b : std::sqrt(c.a);
    const D got = apply<53>(c.op, D(c.a), D(c.b));
    EXPECT_EQ(toMpz(got.getBitString()), mpz_class(hwref::bitsOf(want))) << c.what;
  }
}

// Products of formats with 2 and 3 mantissa bits, every pair of patterns,
// against MPFR: exponent-0 operands count as zero, the result rounds to
// nearest even at M bits, overflow is infinity and underflow zero.
template <unsigned int E, unsigned int M>
void checkAllProducts() {
  typedef HWFloat<E, M> G;
  SCOPED_TRACE("HWFloat<" + std::to_string(E) + "," + std::to_string(M) + ">");
  const long all_ones = (1L << E) - 1;
  const mpz_class nan = (mpz_class(all_ones) << (M - 1)) + (mpz_class(1) << (M - 2));
  for (unsigned long i = 0; i < (1UL << (E + M)); ++i) {
    for (unsigned long j = 0; j < (1UL << (E + M)); ++j) {
      const G a{varint_u<E + M>(i)}, b{varint_u<E + M>(j)};
      Mpfr x, y, r(M);
      toMpfr(x.v, a);
      toMpfr(y.v, b);
      if (mpz_class(toMpz(a.getExponent())) == 0) mpfr_set_zero(x.v, a.getSign() ? -1 : 1);
      if (mpz_class(toMpz(b.getExponent())) == 0) mpfr_set_zero(y.v, b.getSign() ? -1 : 1);
      mpfr_mul(r.v, x.v, y.v, MPFR_RNDN);
      const mpz_class want = mpfr_nan_p(r.v) ? nan : packRounded<E, M>(r.v);
      ASSERT_EQ(toMpz(mul_float<E, M>(a, b).getBitString()), want) << std::hex << i << " * " << j;
    }
  }
}

TEST(HWFloatOpsTest, NarrowMantissaProductsMatchMpfr) {
  checkAllProducts<4, 2>();
  checkAllProducts<3, 2>();
  checkAllProducts<5, 3>();
}

// Comparisons against MPFR's predicates, over values that include equal
// pairs, both zeros, infinities, NaNs and exponent-0 patterns (ordinary
// small values here).
TEST(HWFloatOpsTest, ComparisonsMatchMpfr) {
  std::mt19937_64 rng(7);
  const unsigned long specials[] = {0, NEG, INF, NEG | INF, NAN_BITS, NEG | INF | 5, 1, NEG | 1, ONE, NEG | ONE};
  for (int i = 0; i < 20000; ++i) {
    auto pick = [&]() {
      if (rng() % 4 == 0) return pattern(specials[rng() % 10]);
      return hwref::randomFloat<11, 41>(rng, rng() % 2 ? 1020 : 0, 1026);
    };
    const F a = pick();
    const F b = rng() % 8 == 0 ? a : pick();
    Mpfr x, y;
    toMpfr(x.v, a);
    toMpfr(y.v, b);
    const std::string where = std::to_string(bitsOf(a)) + " " + std::to_string(bitsOf(b));
    ASSERT_EQ(gt(a, b), mpfr_greater_p(x.v, y.v) != 0) << where;
    ASSERT_EQ(gte(a, b), mpfr_greaterequal_p(x.v, y.v) != 0) << where;
    ASSERT_EQ(lt(a, b), mpfr_less_p(x.v, y.v) != 0) << where;
    ASSERT_EQ(neq(a, b), mpfr_equal_p(x.v, y.v) == 0) << where;
  }
  // Worked by hand: +0 and -0 are equal; -inf < -1.
  EXPECT_FALSE(gt(pattern(0), pattern(NEG)));
  EXPECT_TRUE(gte(pattern(0), pattern(NEG)));
  EXPECT_FALSE(lt(pattern(NEG), pattern(0)));
  EXPECT_FALSE(neq(pattern(0), pattern(NEG)));
  EXPECT_TRUE(lt(pattern(NEG | INF), pattern(NEG | ONE)));
}

// Division and square root must leave the caller's rounding mode and raised
// flags as they were, raise none of their own, and give the same result
// under every mode.
TEST(HWFloatOpsTest, DivisionAndRootRestoreTheEnvironment) {
  const int modes[] = {FE_UPWARD, FE_DOWNWARD, FE_TONEAREST};
  const int raised[] = {FE_DIVBYZERO | FE_OVERFLOW, FE_INEXACT, 0};
  const int before_mode = std::fegetround();
  for (int mode : modes) {
    for (int flags : raised) {
      std::feclearexcept(FE_ALL_EXCEPT);
      if (flags) std::feraiseexcept(flags);
      std::fesetround(mode);
      const F q = div_float<11, 41>(pattern(ONE), pattern(pow2(1) | (1UL << 39)));
      const F r = sqrt_float<11, 41>(pattern(pow2(1)));
      const int mode_after = std::fegetround();
      const int flags_after = std::fetestexcept(FE_ALL_EXCEPT);
      std::fesetround(before_mode);
      std::feclearexcept(FE_ALL_EXCEPT);
      EXPECT_EQ(mode_after, mode);
      EXPECT_EQ(flags_after, flags);
      EXPECT_EQ(bitsOf(q), 0x3fd5555555555UL);  // 1/3, worked by hand above
      EXPECT_EQ(bitsOf(r), 0x3ff6a09e667f4UL);  // sqrt 2
    }
  }
}

namespace {

// The arithmetic of a one-word format HWFloat<E,M> worked out with MPFR on
// the exact values of the patterns, under the format's rules: exponent-0
// operands of addition and multiplication are zeros (zero + x is x
// unchanged, zero + zero negative only when both are), results round to
// nearest even at M bits, beyond the largest binade they are infinity and
// below the smallest normal a zero of the result's sign, and every NaN is
// the canonical one. Comparisons read exponent-0 patterns as IEEE denormals.
template <unsigned int E, unsigned int M>
class Reference {
public:
  static constexpr unsigned long ALL_ONES = (1UL << E) - 1;
  static constexpr long BIAS = (1L << (E - 1)) - 1;
  static constexpr unsigned long SIGN = 1UL << (E + M - 1);
  static constexpr unsigned long INF = ALL_ONES << (M - 1);
  static constexpr unsigned long NAN_BITS = INF | (1UL << (M - 2));
  static constexpr unsigned long MANTISSA = (1UL << (M - 1)) - 1;

  Reference() {
    mpfr_init2(m_x, 64);
    mpfr_init2(m_y, 64);
    mpfr_init2(m_r, M);
    mpfr_init2(m_t, 64);
  }
  ~Reference() { mpfr_clears(m_x, m_y, m_r, m_t, static_cast<mpfr_ptr>(nullptr)); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  static unsigned long exponentOf(unsigned long bits) { return (bits >> (M - 1)) & ALL_ONES; }

  unsigned long add(unsigned long a, unsigned long b) {
    const bool za = exponentOf(a) == 0, zb = exponentOf(b) == 0;
    if (za && zb) return (a & b & SIGN);
    if (za) return b;
    if (zb) return a;
    set(m_x, a, false);
    set(m_y, b, false);
    mpfr_add(m_r, m_x, m_y, MPFR_RNDN);
    return pack(m_r);
  }

  unsigned long mul(unsigned long a, unsigned long b) {
    set(m_x, a, true);
    set(m_y, b, true);
    mpfr_mul(m_r, m_x, m_y, MPFR_RNDN);
    return pack(m_r);
  }

  // MPFR's order of a and b: -2 when unordered (a NaN), else -1, 0 or 1.
  int compare(unsigned long a, unsigned long b) {
    set(m_x, a, false);
    set(m_y, b, false);
    if (mpfr_unordered_p(m_x, m_y)) return -2;
    return mpfr_less_p(m_x, m_y) ? -1 : mpfr_equal_p(m_x, m_y) ? 0 : 1;
  }

private:
  // out = the value of the pattern bits; exponent 0 read as zero or as an
  // IEEE denormal.
  void set(mpfr_t out, unsigned long bits, bool exponent0_is_zero) {
    const unsigned long e = exponentOf(bits), m = bits & MANTISSA;
    const int sign = (bits & SIGN) ? -1 : 1;
    if (e == ALL_ONES) {
      if (m) mpfr_set_nan(out);
      else mpfr_set_inf(out, sign);
    } else if (e == 0 && (m == 0 || exponent0_is_zero)) {
      mpfr_set_zero(out, sign);
    } else {
      const unsigned long q = e == 0 ? m : m | (1UL << (M - 1));
      mpfr_set_ui_2exp(out, q, (e == 0 ? 1 : static_cast<long>(e)) - BIAS - static_cast<long>(M - 1), MPFR_RNDN);
      if (sign < 0) mpfr_neg(out, out, MPFR_RNDN);
    }
  }

  // The pattern of v, which MPFR has rounded to M bits.
  unsigned long pack(const mpfr_t v) {
    if (mpfr_nan_p(v)) return NAN_BITS;
    const unsigned long sign = mpfr_signbit(v) ? SIGN : 0;
    if (mpfr_inf_p(v)) return sign | INF;
    if (mpfr_zero_p(v)) return sign;
    const long exp = mpfr_get_exp(v) - 1;  // |v| = 1.f * 2^exp
    if (exp > BIAS) return sign | INF;
    if (exp < 1 - BIAS) return sign;
    mpfr_abs(m_t, v, MPFR_RNDN);
    mpfr_mul_2si(m_t, m_t, static_cast<long>(M - 1) - exp, MPFR_RNDN);
    const unsigned long q = mpfr_get_ui(m_t, MPFR_RNDN);  // exact: M bits
    return sign | (static_cast<unsigned long>(exp + BIAS) << (M - 1)) | (q & MANTISSA);
  }

  mpfr_t m_x, m_y, m_r, m_t;
};

// Operand patterns of HWFloat<E,M> for the differential tests: mostly
// random normal values, and the edge classes: zeros of both signs,
// exponent-0 patterns, infinities, NaNs, the largest finite value, the
// smallest normal, significands with one or two bits set (their products
// and sums fall on halfway cases).
template <unsigned int E, unsigned int M>
class Operands {
public:
  typedef Reference<E, M> R;
  explicit Operands(unsigned long seed) : m_rng(seed) {}

  unsigned long field(unsigned long sign, unsigned long exponent, unsigned long mantissa) {
    return (sign ? R::SIGN : 0) | (exponent << (M - 1)) | (mantissa & R::MANTISSA);
  }
  unsigned long sign() { return m_rng() & 1; }
  unsigned long mantissa() {
    switch (m_rng() % 8) {
      case 0: return 0;
      case 1: return R::MANTISSA;
      case 2: return (1UL << (m_rng() % (M - 1))) | (m_rng() % 2 ? 1UL << (m_rng() % (M - 1)) : 0);
      case 3: return R::MANTISSA & ~((1UL << (m_rng() % (M - 1))) - 1);  // a run of ones from the top
      default: return m_rng() & R::MANTISSA;
    }
  }

  unsigned long special() {
    switch (m_rng() % 7) {
      case 0: return field(sign(), 0, 0);
      case 1: return field(sign(), 0, mantissa() | 1);
      case 2: return field(sign(), R::ALL_ONES, 0);
      case 3: return field(sign(), R::ALL_ONES, mantissa() | 1);
      case 4: return field(sign(), R::ALL_ONES - 1, R::MANTISSA);  // largest finite
      case 5: return field(sign(), 1, mantissa());                 // smallest binade
      default: return field(sign(), 1 + m_rng() % (R::ALL_ONES - 1), mantissa());
    }
  }

  unsigned long any() {
    if (m_rng() % 8 == 0) return special();
    return field(sign(), 1 + m_rng() % (R::ALL_ONES - 1), mantissa());
  }

  // An exponent near e (offset in [-span, span]) kept inside the normal range.
  unsigned long near(long e, long span) {
    const long x = e + static_cast<long>(m_rng() % (2 * span + 1)) - span;
    return static_cast<unsigned long>(std::max(1L, std::min(static_cast<long>(R::ALL_ONES) - 1, x)));
  }

  // A second addend for a: independent, within a few binades (cancellation
  // and the sticky region), the negation of a moved by a few units (total
  // cancellation), half a unit of a's last place (a halfway case), or that
  // half unit plus a little far below it (the sum just beyond halfway,
  // which a double rounds onto the halfway point).
  unsigned long addend(unsigned long a) {
    const long ea = static_cast<long>(R::exponentOf(a));
    switch (m_rng() % 7) {
      case 0: return any();
      case 1: return field(sign(), near(ea, 3), mantissa());
      case 2: return field(sign(), near(ea, static_cast<long>(M) + 4), mantissa());
      case 3: return ((a ^ R::SIGN) + (m_rng() % 5) - 2) & (2 * R::SIGN - 1);
      case 4: return ea > static_cast<long>(M) ? field(sign(), ea - M, m_rng() % 2 ? 0 : mantissa()) : any();
      case 5: return ea > static_cast<long>(M) ? field(sign(), ea - M, 1 + m_rng() % 64) : any();
      default: return field(sign(), 1 + m_rng() % (R::ALL_ONES - 1), mantissa());
    }
  }

  // A second factor for a: independent, or with an exponent that puts the
  // product near the bottom or the top of the range.
  unsigned long factor(unsigned long a) {
    const long ea = static_cast<long>(R::exponentOf(a));
    switch (m_rng() % 4) {
      case 0: return any();
      case 1: return field(sign(), near(R::BIAS - ea + 1, 3), mantissa());
      case 2: return field(sign(), near(R::BIAS + static_cast<long>(R::ALL_ONES) - 1 - ea, 3), mantissa());
      default: return field(sign(), near(R::BIAS + static_cast<long>(m_rng() % 64) - 32 - ea, 2), mantissa());
    }
  }

private:
  std::mt19937_64 m_rng;
};

template <unsigned int E, unsigned int M>
unsigned long packedOf(const HWFloat<E, M>& x) {
  return static_cast<unsigned long>(x.getBitString().toInt64());
}

// add_float, sub_float, mul_float and the comparisons of HWFloat<E,M> on
// count operand pairs against Reference.
template <unsigned int E, unsigned int M>
void checkAgainstReference(unsigned long seed, int count) {
  typedef HWFloat<E, M> G;
  typedef Reference<E, M> R;
  SCOPED_TRACE("HWFloat<" + std::to_string(E) + "," + std::to_string(M) + ">");
  R ref;
  Operands<E, M> operands(seed);
  auto make = [](unsigned long bits) { return G(varint_u<E + M>(bits)); };
  for (int i = 0; i < count; ++i) {
    const unsigned long a = operands.any();
    const unsigned long b = operands.addend(a), c = operands.factor(a);
    const G x = make(a), y = make(b), z = make(c);
    // sub_float is addition of b with its sign inverted, a NaN b passing as it is.
    const bool b_nan = R::exponentOf(b) == R::ALL_ONES && (b & R::MANTISSA) != 0;
    const unsigned long minus_b = b_nan ? b : b ^ R::SIGN;
    // Each on both paths, under a rounding direction that changes with i.
    const int mode = hwref::ROUNDING_MODES[i % 4];
    ASSERT_EQ(hwref::onBothPaths([&] { return packedOf(add_float<E, M>(x, y)); }, mode), hwref::agreeing(ref.add(a, b)))
        << std::hex << a << " + " << b << " mode " << mode;
    ASSERT_EQ(hwref::onBothPaths([&] { return packedOf(sub_float<E, M>(x, y)); }, mode),
              hwref::agreeing(ref.add(a, minus_b)))
        << std::hex << a << " - " << b << " mode " << mode;
    ASSERT_EQ(hwref::onBothPaths([&] { return packedOf(mul_float<E, M>(x, z)); }, mode), hwref::agreeing(ref.mul(a, c)))
        << std::hex << a << " * " << c << " mode " << mode;
    ASSERT_EQ(packedOf(neg_float<E, M>(x)), a ^ R::SIGN) << std::hex << a;
    const unsigned long other = i % 2 ? b : c;
    const int order = ref.compare(a, other);
    const G w = make(other);
    ASSERT_EQ((gt_float<E, M>(x, w).getValueAsBool()), order == 1) << std::hex << a << " > " << other;
    ASSERT_EQ((gte_float<E, M>(x, w).getValueAsBool()), order >= 0) << std::hex << a << " >= " << other;
    ASSERT_EQ((lt_float<E, M>(x, w).getValueAsBool()), order == -1) << std::hex << a << " < " << other;
    ASSERT_EQ((neq_float<E, M>(x, w).getValueAsBool()), order != 0) << std::hex << a << " != " << other;
  }
}

// Every pair of patterns of a tiny format against Reference.
template <unsigned int E, unsigned int M>
void checkAllPairs() {
  typedef HWFloat<E, M> G;
  SCOPED_TRACE("HWFloat<" + std::to_string(E) + "," + std::to_string(M) + ">");
  Reference<E, M> ref;
  for (unsigned long a = 0; a < (1UL << (E + M)); ++a) {
    for (unsigned long b = 0; b < (1UL << (E + M)); ++b) {
      const G x{varint_u<E + M>(a)}, y{varint_u<E + M>(b)};
      ASSERT_EQ(packedOf(add_float<E, M>(x, y)), ref.add(a, b)) << std::hex << a << " + " << b;
      ASSERT_EQ(packedOf(mul_float<E, M>(x, y)), ref.mul(a, b)) << std::hex << a << " * " << b;
      const int order = ref.compare(a, b);
      ASSERT_EQ((gt_float<E, M>(x, y).getValueAsBool()), order == 1) << std::hex << a << " > " << b;
      ASSERT_EQ((lt_float<E, M>(x, y).getValueAsBool()), order == -1) << std::hex << a << " < " << b;
      ASSERT_EQ((neq_float<E, M>(x, y).getValueAsBool()), order != 0) << std::hex << a << " != " << b;
    }
  }
}

}  // namespace

// Products that lie exactly halfway between two values of the format: an
// odd integer of M / 2 + 1 bits times one of M - M / 2 bits has M or M + 1
// bits, and with M + 1 its last bit is the halfway bit. The host's double
// holds them exactly, so its path must leave them to the integer one.
template <unsigned int M>
void checkProductTies(unsigned long seed, int count) {
  typedef HWFloat<11, M> G;
  typedef Reference<11, M> R;
  SCOPED_TRACE("HWFloat<11," + std::to_string(M) + ">");
  R ref;
  std::mt19937_64 rng(seed);
  constexpr unsigned int HIGH = M / 2 + 1, LOW = M - M / 2;
  auto odd = [&rng](unsigned int bits) { return (1UL << (bits - 1)) | (rng() & ((1UL << (bits - 1)) - 1)) | 1; };
  // The odd integer v of the given bits times 2^k, as a pattern.
  auto scaled = [&rng](unsigned long v, unsigned int bits, long k) {
    const unsigned long sign = rng() % 2 ? R::SIGN : 0;
    return sign | (static_cast<unsigned long>(R::BIAS + static_cast<long>(bits) - 1 + k) << (M - 1)) |
           ((v << (M - bits)) & R::MANTISSA);
  };
  int ties = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned long u = odd(HIGH), v = odd(LOW);
    ties += (u * v) >> M != 0;
    const unsigned long a = scaled(u, HIGH, static_cast<long>(rng() % 64) - 32);
    const unsigned long b = scaled(v, LOW, static_cast<long>(rng() % 64) - 32);
    const G x{varint_u<11 + M>(a)}, y{varint_u<11 + M>(b)};
    const int mode = hwref::ROUNDING_MODES[i % 4];
    ASSERT_EQ(hwref::onBothPaths([&] { return packedOf(mul_float<11, M>(x, y)); }, mode), hwref::agreeing(ref.mul(a, b)))
        << std::hex << a << " * " << b << " mode " << mode;
  }
  EXPECT_GT(ties, count / 4);  // the pairs do reach the ties
}

// The kernel's formats and a narrow one on random pairs that reach the
// edge classes, and two tiny formats on every pair of patterns. The
// formats with an 11-bit exponent and at most 52 bits take the host's
// double unit on the second path; others take the integer path on both.
TEST(HWFloatOpsTest, AddMultiplyCompareMatchReference) {
  checkAgainstReference<11, 41>(4111, 100000);
  checkAgainstReference<11, 24>(1124, 20000);
  checkAgainstReference<11, 52>(1152, 20000);
  checkAgainstReference<11, 53>(1153, 100000);
  checkProductTies<41>(41, 20000);
  checkProductTies<24>(24, 5000);
  checkProductTies<52>(52, 5000);
  checkAgainstReference<6, 12>(612, 30000);
  checkAllPairs<3, 3>();
  checkAllPairs<4, 4>();
}
