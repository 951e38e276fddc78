#ifndef KELVRA_DESIGNS_NORMALQUANTILE_H
#define KELVRA_DESIGNS_NORMALQUANTILE_H

namespace kelvrasim {

// The standard normal quantile (the inverse of the normal distribution
// function) of p in double precision, for the stand-in kernels: a rational
// first guess refined by one Halley step on the complementary error
// function, taken in the lower half (p above 0.5 by symmetry from 1 - p,
// which is exact there), so that the tails keep their relative accuracy.
// Error below 1e-15 for p in [1e-300, 1 - 1e-16]. Returns -infinity for 0,
// +infinity for 1 and NaN for p outside [0, 1] or NaN. Thread-safe.
double normalQuantile(double p);

} // namespace kelvrasim

#endif
