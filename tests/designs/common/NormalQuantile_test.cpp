// The stand-in kernels' normal quantile against the programs' normal-
// quantile library (extended precision), which is independent of it.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "designs/common/NormalQuantile.h"
#include "qor_inverse_cdf.h"

namespace {

using kelvrasim::normalQuantile;

// Absolute error below 1e-12 over the whole range the programs use
// (k / 1000001) and deep into both tails, on a logarithmic grid.
TEST(NormalQuantile, MatchesTheLibrary)
{
    qor_init_mu_sig(0.0L, 1.0L);
    double worst = 0.0;
    for (int k = 1; k <= 1000000; k += 997) {
        const double p = double(k) / 1000001.0;
        worst = std::fmax(worst, std::fabs(normalQuantile(p) - double(qor_inverse_cdf(p))));
    }
    for (double p = 1e-15; p < 0.5; p *= 1.7) {
        worst = std::fmax(worst, std::fabs(normalQuantile(p) - double(qor_inverse_cdf(p))));
        const double upper = 1.0 - p;
        worst = std::fmax(worst, std::fabs(normalQuantile(upper) - double(qor_inverse_cdf(upper))));
    }
    EXPECT_LT(worst, 1e-12);
}

TEST(NormalQuantile, SymmetryAndSpecialValues)
{
    // z(1/2) = 0; z(1 - p) = -z(p) for dyadic p, where 1 - p is exact.
    EXPECT_EQ(normalQuantile(0.5), 0.0);
    for (double p : {0.25, 0.375, 0.125, 0x1p-10, 0x1p-20, 0x1p-40})
        EXPECT_EQ(normalQuantile(1.0 - p), -normalQuantile(p)) << p;
    // Known quantiles: z(0.975) = 1.959963984540054 (standard tables).
    EXPECT_NEAR(normalQuantile(0.975), 1.959963984540054, 1e-14);
    EXPECT_EQ(normalQuantile(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(normalQuantile(1.0), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(normalQuantile(-0.1)));
    EXPECT_TRUE(std::isnan(normalQuantile(1.5)));
    EXPECT_TRUE(std::isnan(normalQuantile(std::nan(""))));
    // The smallest normal double still gives a finite value near -37.5.
    EXPECT_TRUE(std::isfinite(normalQuantile(std::numeric_limits<double>::min())));
    EXPECT_TRUE(std::isfinite(normalQuantile(std::numeric_limits<double>::denorm_min())));
}

} // namespace
