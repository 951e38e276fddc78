#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "NormalReference.h"
#include "qor_erf.h"

extern "C" long double probe_erfc(long double x, int n_cof);
extern "C" long double probe_erfccheb(long double z, int n_cof);

namespace {

using normal_reference::refusal;

// Runs qor_inverfc with N_COF set to `value` (unset for nullptr).
long double inverfc_with(const char *value, long double p)
{
  if (value != nullptr)
    setenv("N_COF", value, 1);
  else
    unsetenv("N_COF");
  long double x = qor_inverfc(p);
  unsetenv("N_COF");
  return x;
}

TEST(QorErfTest, FullSeriesMatchesMpfrOnZeroTo26)
{
  // Relative error against MPFR's erfc; beyond 26 erfc is below 1e-295.
  long double worst = 0;
  for (int i = 0; i <= 5200; i++) {
    long double z = i / 200.0L + (i % 7) * 1e-4L;
    if (z > 26)
      z = 26;
    long double reference = normal_reference::erfc(z);
    long double error = std::fabs(probe_erfc(z, 28) - reference) / reference;
    worst = std::max(worst, error);
    ASSERT_LE(error, 1e-16L) << "z = " << static_cast<double>(z);
  }
  char text[32];
  snprintf(text, sizeof text, "%.3Le", worst);
  RecordProperty("worst_relative_error", text);
}

TEST(QorErfTest, NegativeArgumentsTakeTheReflection)
{
  // erfc(-x) = 2 - erfc(x), here against MPFR's erfc of the negative value;
  // the margin of 1e-16 around 0 belongs to the reflected branch.
  for (long double x : {-6.0L, -1.5L, -0.25L, -1e-17L, 0.0L, 9e-17L}) {
    long double reference = normal_reference::erfc(x);
    EXPECT_LE(std::fabs(probe_erfc(x, 28) - reference) / reference, 1e-16L) << (double)x;
  }
}

TEST(QorErfTest, ShortSeriesKeepsTheFirstTermOnly)
{
  // With at most one term the series is t * exp(-z*z + c0 / 2), c0 the
  // published leading coefficient -1.3026537197817094.
  for (int n : {1, 0, -3}) {
    for (long double z : {0.0L, 0.5L, 3.0L}) {
      long double t = 2.0L / (2.0L + z);
      long double expected = t * std::exp(-z * z + 0.5L * -1.3026537197817094L);
      EXPECT_NEAR(probe_erfccheb(z, n) / expected, 1.0L, 1e-17L) << n << " " << (double)z;
    }
  }
}

TEST(QorErfTest, TermCountComesFromTheEnvironmentOnEveryCall)
{
  const long double p = 0.3L;
  long double full = inverfc_with(nullptr, p);
  // Unset, 28 and anything above the table's 28 entries sum all of them.
  for (const char *value : {"28", "29", "1000", "99999999999999999999"})
    EXPECT_EQ(inverfc_with(value, p), full) << value;
  // No number, 0, 1 and negative values keep the first term only.
  long double first = inverfc_with("1", p);
  EXPECT_NE(first, full);
  for (const char *value : {"abc", "0", "-7", "-99999999999999999999"})
    EXPECT_EQ(inverfc_with(value, p), first) << value;
  // A shorter series lands on the root of that series: with 5 terms the
  // value differs from the full one, and each call reads the setting anew.
  long double five = inverfc_with("5", p);
  EXPECT_NE(five, full);
  EXPECT_EQ(inverfc_with(nullptr, p), full);
}

TEST(QorErfTest, InverseSolvesErfc)
{
  // erfc(qor_inverfc(p)) = p, checked with MPFR's erfc; the branch above 1
  // works on 2 - p.
  for (long double p : {1e-300L, 1e-12L, 0.01L, 0.5L, 1.0L, 1.3L, 1.99L, 2.0L - 1e-12L}) {
    long double x = qor_inverfc(p);
    EXPECT_NEAR(normal_reference::erfc(x) / p, 1.0L, 5e-16L) << (double)p;
  }
  EXPECT_NEAR(qor_inverfc(1.0L), 0.0L, 1e-17L);
  // The ends pass the domain test; the logarithm of 0 makes them NaN.
  EXPECT_TRUE(std::isnan(qor_inverfc(0.0L)));
  EXPECT_TRUE(std::isnan(qor_inverfc(2.0L)));
}

TEST(QorErfDeathTest, RefusalsNameTheSourceAndEndWithStatusOne)
{
  EXPECT_EXIT(qor_inverfc(2.5L), testing::ExitedWithCode(1),
              refusal("qor_erf.c", ": inverfc's argument p[ = 2.5] is too large, should between "
                                   "(0.0, 2.0)\n"));
  EXPECT_EXIT(qor_inverfc(-0.5L), testing::ExitedWithCode(1),
              refusal("qor_erf.c", ": inverfc's argument p[ = -0.5 ] should not be negative "
                                   "number, should between (0.0, 2.0)\n"));
  EXPECT_EXIT(probe_erfccheb(-1.0L, 28), testing::ExitedWithCode(1),
              refusal("qor_erf.c", " :erfccheb requires nonnegative argument\n"));
}

}  // namespace
