// Speed of the kernel format's floating-point operations, which the kernel
// model runs some 450 times per simulated cycle.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "sim/hwtypes/HWFloatOps.h"

using namespace kelvrasim;

namespace {

// HWFloat<11, 41> is the format packed in 52 bits (1 sign, 11 exponent, 40 mantissa), so the
// operands below fill a 40-bit mantissa field.
typedef HWFloat<11, 41> F;

// Positive normal values around 1, so that no operation takes a special path.
std::vector<F> operands() {
  // A fixed seed gives every run the same 1024 operands, so timings compare across runs.
  std::mt19937_64 rng(1);
  std::vector<F> v;
  // Exponent fields fall in 1000 to 1047, and the mantissa takes 40 random bits.
  for (int i = 0; i < 1024; ++i) v.push_back(F(false, 1000UL + rng() % 48, rng() & ((1UL << 40) - 1)));
  return v;
}

template <F (*Op)(const F&, const F&)>
void binary(benchmark::State& state) {
  const std::vector<F> v = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    // Masking with 1023 wraps the index inside the 1024 operands; at i = 1023 the pair is v[1023]
    // and v[0]. DoNotOptimize keeps the unused result from being dropped.
    benchmark::DoNotOptimize(Op(v[i & 1023], v[(i + 1) & 1023]));
    ++i;
  }
}

F addOp(const F& a, const F& b) { return add_float<11, 41>(a, b); }
F subOp(const F& a, const F& b) { return sub_float<11, 41>(a, b); }
F mulOp(const F& a, const F& b) { return mul_float<11, 41>(a, b); }
F divOp(const F& a, const F& b) { return div_float<11, 41>(a, b); }
// The second operand is ignored, so that square root fits the two-operand template.
F sqrtOp(const F& a, const F&) { return sqrt_float<11, 41>(a); }

void normalise(benchmark::State& state) {
  std::mt19937_64 rng(2);
  std::vector<unsigned long> sig;
  // Random 44-bit significands, the width of the varint_u<44> built from them.
  for (int i = 0; i < 1024; ++i) sig.push_back(rng() & ((1UL << 44) - 1));
  std::size_t i = 0;
  for (auto _ : state) {
    // The exponent stays at 1023, and bits 0 to 2 of i give the three flag arguments, which run
    // through all eight combinations every eight iterations.
    benchmark::DoNotOptimize(normalize_float<11, 41, false>(false, varint_u<11>(1023UL),
                                                            varint_s<44>(varint_u<44>(sig[i & 1023])), i & 1,
                                                            i & 2, i & 4, nullptr));
    ++i;
  }
}

}  // namespace

BENCHMARK_TEMPLATE(binary, addOp);
BENCHMARK_TEMPLATE(binary, subOp);
BENCHMARK_TEMPLATE(binary, mulOp);
BENCHMARK_TEMPLATE(binary, divOp);
BENCHMARK_TEMPLATE(binary, sqrtOp);
BENCHMARK(normalise);
BENCHMARK_MAIN();
