// References for the normal-quantile tests, computed with MPFR at 160 bits
// independently of the code under test, and a check of the refusal texts.
#ifndef KELVRA_TESTS_APPS_NORMALREFERENCE_H
#define KELVRA_TESTS_APPS_NORMALREFERENCE_H

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

namespace normal_reference {

constexpr mpfr_prec_t kBits = 160;

// erfc(x) rounded to long double.
inline long double erfc(long double x)
{
  mpfr_t v;
  mpfr_init2(v, kBits);
  mpfr_set_ld(v, x, MPFR_RNDN);
  mpfr_erfc(v, v, MPFR_RNDN);
  long double result = mpfr_get_ld(v, MPFR_RNDN);
  mpfr_clear(v);
  return result;
}

// The standard normal quantile of p (0 < p < 1): a start from Abramowitz
// and Stegun 26.2.23 (error below 4.5e-4), then Newton steps on
// Phi(z) = erfc(-z / sqrt 2) / 2 until the step is below 2^-120.
inline long double quantile(long double p)
{
  long double tail = p < 0.5L ? p : 1.0L - p;
  double t = std::sqrt(-2.0 * std::log(static_cast<double>(tail)));
  double start = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                         (1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
  if (p < 0.5L)
    start = -start;
  mpfr_t z, target, phi, density, step, sqrt2, sqrt2pi;
  mpfr_inits2(kBits, z, target, phi, density, step, sqrt2, sqrt2pi, (mpfr_ptr)nullptr);
  mpfr_set_d(z, start, MPFR_RNDN);
  mpfr_set_ld(target, p, MPFR_RNDN);
  mpfr_sqrt_ui(sqrt2, 2, MPFR_RNDN);
  mpfr_const_pi(sqrt2pi, MPFR_RNDN);
  mpfr_mul_ui(sqrt2pi, sqrt2pi, 2, MPFR_RNDN);
  mpfr_sqrt(sqrt2pi, sqrt2pi, MPFR_RNDN);
  for (int i = 0; i < 20; i++) {
    mpfr_div(phi, z, sqrt2, MPFR_RNDN);
    mpfr_neg(phi, phi, MPFR_RNDN);
    mpfr_erfc(phi, phi, MPFR_RNDN);
    mpfr_div_ui(phi, phi, 2, MPFR_RNDN);
    mpfr_sub(phi, phi, target, MPFR_RNDN);
    mpfr_sqr(density, z, MPFR_RNDN);
    mpfr_div_si(density, density, -2, MPFR_RNDN);
    mpfr_exp(density, density, MPFR_RNDN);
    mpfr_div(density, density, sqrt2pi, MPFR_RNDN);
    mpfr_div(step, phi, density, MPFR_RNDN);
    mpfr_sub(z, z, step, MPFR_RNDN);
    if (mpfr_zero_p(step) || mpfr_get_exp(step) < -120)
      break;
  }
  long double result = mpfr_get_ld(z, MPFR_RNDN);
  mpfr_clears(z, target, phi, density, step, sqrt2, sqrt2pi, (mpfr_ptr)nullptr);
  return result;
}

// Probabilities over [1e-6, 1 - 1e-6]: geometric in each tail, even in the
// middle.
inline std::vector<long double> probabilities()
{
  std::vector<long double> ps;
  for (int i = 0; i <= 300; i++) {
    long double tail = 1e-6L * std::pow(0.5e6L, i / 300.0L);
    ps.push_back(tail);
    ps.push_back(1.0L - tail);
  }
  for (int i = 1; i < 400; i++)
    ps.push_back(i / 400.0L);
  return ps;
}

// A pattern for the whole text "[<file>:<line>]<rest>", the file named by
// its bare name or by a path ending in it (only the bare name when `bare`).
inline std::string refusal(const std::string &file, const std::string &rest, bool bare = false)
{
  auto quote = [](const std::string &text) {
    std::string quoted;
    for (char c : text) {
      if (std::string(".^$|()[]{}*+?\\").find(c) != std::string::npos)
        quoted += '\\';
      quoted += c;
    }
    return quoted;
  };
  return std::string(bare ? "^\\[" : "^\\[([^]]*/)?") + quote(file) + ":[0-9]+\\]" + quote(rest) + "$";
}

}  // namespace normal_reference

#endif
