// Speed of the word type beside plain 64-bit arithmetic: the word type is
// the innermost loop of every simulation.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "sim/DynamicVarUInt.h"

namespace {

using kelvrasim::Data;

// Operands of the given width with bits set in every limb.
Data operand(unsigned width, uint64_t seed)
{
    Data d(width);
    // Fills 64-bit fields at bits 0, 64, 128 and so on, each from a different multiple of the
    // seed; for width 124 the second field's bits past 123 are dropped by set_bits.
    for (int start = 0; start < static_cast<int>(width); start += 64)
        d.set_bits(start, 64, seed * (start + 1));
    return d;
}

void WordAdd(benchmark::State& state)
{
    // The width comes from the Arg below: 64 needs two 62-bit limbs by a single bit, while 124
    // fills both limbs.
    const unsigned width = static_cast<unsigned>(state.range(0));
    Data a = operand(width, 0x9E3779B97F4A7C15ull);
    const Data b = operand(width, 0xBF58476D1CE4E5B9ull);
    for (auto _ : state) {
        // Both operands have the same width, so assigning the sum back to a never meets the
        // width-mismatch failure.
        a = a + b;
        benchmark::DoNotOptimize(a);
    }
}

void WordMultiply(benchmark::State& state)
{
    const unsigned width = static_cast<unsigned>(state.range(0));
    Data a = operand(width, 0x9E3779B97F4A7C15ull);
    const Data b = operand(width, 0xBF58476D1CE4E5B9ull);
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}

void WordShift(benchmark::State& state)
{
    const unsigned width = static_cast<unsigned>(state.range(0));
    const Data a = operand(width, 0x9E3779B97F4A7C15ull);
    int amount = 1;
    for (auto _ : state) {
        Data shifted = a << amount;
        benchmark::DoNotOptimize(shifted);
        // The amount steps by 7 modulo 32 (1, 8, 15, 22, 29, 4, ...), so it stays within 0..31 and
        // below either width.
        amount = (amount + 7) & 31;
    }
}

void WordSlice(benchmark::State& state)
{
    const unsigned width = static_cast<unsigned>(state.range(0));
    const Data a = operand(width, 0x9E3779B97F4A7C15ull);
    unsigned start = 0;
    for (auto _ : state) {
        Data field = a.slice(start, 32);
        benchmark::DoNotOptimize(field);
        // Start steps by 5 modulo 32, so the 32-bit field ends by bit 62 and lies inside the word
        // at both widths.
        start = (start + 5) & 31;
    }
}

void NativeAdd(benchmark::State& state)
{
    // The native benchmarks take no width argument and serve as a plain 64-bit baseline for the
    // word benchmarks.
    uint64_t a = 0x9E3779B97F4A7C15ull;
    const uint64_t b = 0xBF58476D1CE4E5B9ull;
    for (auto _ : state) {
        a = a + b;
        benchmark::DoNotOptimize(a);
    }
}

void NativeMultiply(benchmark::State& state)
{
    uint64_t a = 0x9E3779B97F4A7C15ull;
    const uint64_t b = 0xBF58476D1CE4E5B9ull;
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}

void NativeShift(benchmark::State& state)
{
    const uint64_t a = 0x9E3779B97F4A7C15ull;
    int amount = 1;
    for (auto _ : state) {
        uint64_t shifted = a << amount;
        benchmark::DoNotOptimize(shifted);
        amount = (amount + 7) & 31;
    }
}

void NativeSlice(benchmark::State& state)
{
    const uint64_t a = 0x9E3779B97F4A7C15ull;
    unsigned start = 0;
    for (auto _ : state) {
        uint64_t field = (a >> start) & 0xFFFFFFFFull;
        benchmark::DoNotOptimize(field);
        start = (start + 5) & 31;
    }
}

} // namespace

BENCHMARK(WordAdd)->Arg(64)->Arg(124);
BENCHMARK(WordMultiply)->Arg(64)->Arg(124);
BENCHMARK(WordShift)->Arg(64)->Arg(124);
BENCHMARK(WordSlice)->Arg(64)->Arg(124);
BENCHMARK(NativeAdd);
BENCHMARK(NativeMultiply);
BENCHMARK(NativeShift);
BENCHMARK(NativeSlice);

// The benchmarks run on this thread, which keeps the buffers of its words
// for reuse as the simulation thread does.
int main(int argc, char** argv)
{
    // Made before any benchmark runs, so it outlives every word they build; while it lives, freed
    // buffers stay cached on this thread instead of going back to the heap.
    const kelvrasim::Data::t_pool_wrap::ThreadCache keepWords;
    benchmark::Initialize(&argc, argv);
    // Any command-line flag the benchmark library does not recognise ends the program with status
    // 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
