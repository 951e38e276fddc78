#include "designs/common/NormalQuantile.h"

#include <cmath>
#include <limits>

namespace kelvrasim {

namespace {

// A rational approximation of the lower-half quantile (relative error
// about 1e-9), from the usual central and tail forms.
double firstGuess(double p)
{
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                               1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                               6.680131188771972e+01, -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                               -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                               3.754408661907416e+00};
    const double low = 0.02425;
    if (p < low) {
        const double q = std::sqrt(-2.0 * std::log(p));
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    }
    const double q = p - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

// The quantile of p in (0, 0.5].
double lowerQuantile(double p)
{
    const double x = firstGuess(p);
    // One Halley step on Phi(x) - p, Phi(x) = erfc(-x / sqrt 2) / 2, which
    // keeps full relative accuracy for the negative x of the lower half.
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double u = e * std::sqrt(2.0 * M_PI) * std::exp(x * x / 2.0);
    // Below about 1e-300 the density's reciprocal overflows: the guess
    // stands there.
    if (!std::isfinite(u))
        return x;
    return x - u / (1.0 + x * u / 2.0);
}

} // namespace

double normalQuantile(double p)
{
    if (!(p >= 0.0 && p <= 1.0))
        return std::numeric_limits<double>::quiet_NaN();
    if (p == 0.0)
        return -std::numeric_limits<double>::infinity();
    if (p == 1.0)
        return std::numeric_limits<double>::infinity();
    if (p == 0.5)
        return 0.0;
    return p < 0.5 ? lowerQuantile(p) : -lowerQuantile(1.0 - p);
}

} // namespace kelvrasim
