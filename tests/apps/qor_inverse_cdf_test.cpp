#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "NormalReference.h"
#include "qor_inverse_cdf.h"

namespace {

using normal_reference::quantile;
using normal_reference::refusal;

class InverseCdfTest : public ::testing::Test {
protected:
  void SetUp() override { unsetenv("N_COF"); }
  void TearDown() override { qor_init_mu_sig(0.0L, 1.0L); }
};

TEST_F(InverseCdfTest, StartsStandardAndTakesAnyMeanAndDeviation)
{
  EXPECT_EQ(mu, 0.0L);
  EXPECT_EQ(sig, 1.0L);
  struct Case {
    long double mu, sig;
  } cases[] = {{0.0L, 2.0L}, {1.5L, -3.0L}, {-2.0L, 0.0L}};
  for (const Case &c : cases) {
    qor_init_mu_sig(c.mu, c.sig);
    EXPECT_EQ(qor_get_mu(), c.mu);
    EXPECT_EQ(qor_get_sig(), c.sig);
    // mu + sig * z(p), z from MPFR.
    for (long double p : {0.025L, 0.3L, 0.9L})
      EXPECT_NEAR(qor_inverse_cdf(p), c.mu + c.sig * quantile(p), 1e-14L) << (double)p;
    EXPECT_NEAR(qor_inverse_cdf(0.5L), c.mu, 1e-17L);
  }
  // Both demo programs use mu 0 and sig 2: twice the standard quantile.
  qor_init_mu_sig(0.0L, 2.0L);
  EXPECT_NEAR(qor_inverse_cdf(0.025L), -3.919928L, 1e-6L);
}

TEST_F(InverseCdfTest, QuantileWithin1e15OfMpfr)
{
  for (long double p : normal_reference::probabilities())
    ASSERT_NEAR(qor_inverse_cdf(p), quantile(p), 1e-15L) << "p = " << (double)p;
}

TEST_F(InverseCdfTest, EndsOfTheRangeGiveNaN)
{
  // 0 and 1 reach qor_inverfc as 0 and 2, whose first guess is not a number.
  EXPECT_TRUE(std::isnan(qor_inverse_cdf(0.0L)));
  EXPECT_TRUE(std::isnan(qor_inverse_cdf(1.0L)));
}

TEST_F(InverseCdfTest, RationalApproximationsWithinTheirRelativeError)
{
  // The published bound of the approximation: 1.15e-9 relative, over every
  // region, the bounds 0.02425 and 0.97575 included (the centre 0.5, where
  // the quantile is 0, aside). Below 1e-16 only the shared-power form
  // computes a value.
  std::vector<long double> ps = normal_reference::probabilities();
  for (long double p : {1e-15L, 1e-10L, 0.02425L, 0.97575L, 1.0L - 1e-12L})
    ps.push_back(p);
  for (long double p : ps) {
    long double z = quantile(p);
    if (std::fabs(z) < 1e-30L)
      continue;
    EXPECT_LE(std::fabs(qor_acklam_inverse_cdf(p) - z), 1.15e-9L * std::fabs(z)) << (double)p;
    EXPECT_LE(std::fabs(qor_acklam_opt_inverse_cdf(p) - z), 1.15e-9L * std::fabs(z))
        << (double)p;
  }
  for (long double p : {1e-300L, 1e-100L, 1e-20L}) {
    long double z = quantile(p);
    EXPECT_LE(std::fabs(qor_acklam_opt_inverse_cdf(p) - z), 1.15e-9L * std::fabs(z))
        << (double)p;
  }
  qor_init_mu_sig(1.0L, 2.0L);
  EXPECT_NEAR(qor_acklam_inverse_cdf(0.3L), 1.0L + 2.0L * quantile(0.3L), 5e-9L);
  EXPECT_NEAR(qor_acklam_inverse_cdf(0.01L), 1.0L + 2.0L * quantile(0.01L), 5e-9L);
  EXPECT_NEAR(qor_acklam_opt_inverse_cdf(0.99L), 1.0L + 2.0L * quantile(0.99L), 5e-9L);
}

TEST_F(InverseCdfTest, RationalApproximationsOutsideTheRange)
{
  qor_init_mu_sig(3.0L, 2.0L);
  // No region applies: the result is mu; 0.5 is the centre, exactly mu.
  for (long double p : {-1.0L, 0.0L, 1e-16L, 1.0L + 2e-16L, 2.0L, 0.5L})
    EXPECT_EQ(qor_acklam_inverse_cdf(p), 3.0L) << (double)p;
  // The shared-power form takes the lower formula there: the logarithm of a
  // value at or below 0 is not a number.
  for (long double p : {-1.0L, 0.0L, 1.0L, 1.0L + 1e-15L, 2.0L})
    EXPECT_TRUE(std::isnan(qor_acklam_opt_inverse_cdf(p))) << (double)p;
  EXPECT_EQ(qor_acklam_opt_inverse_cdf(0.5L), 3.0L);
}

TEST_F(InverseCdfTest, InvalidProbabilitiesEndTheProcess)
{
  const std::string text = ": invcdf's argument p[ = %s ] is not valid, should between (0.0, 1.0)\n";
  struct Case {
    long double p;
    const char *shown;
  } cases[] = {{1.0L + 2e-16L, "1"}, {-2e-16L, "-2e-16"}, {1.5L, "1.5"}, {-3.0L, "-3"}};
  for (const Case &c : cases) {
    std::string expected = text;
    expected.replace(expected.find("%s"), 2, c.shown);
    EXPECT_EXIT(qor_inverse_cdf(c.p), testing::ExitedWithCode(1),
                refusal("qor_inverse_cdf.c", expected));
  }
}

}  // namespace
