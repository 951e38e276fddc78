#!/usr/bin/env bash
# Builds and runs the word-type benchmark (add, multiply, shift and slice at
# 64 and 124 bits beside native 64-bit arithmetic) in an optimised build of
# its own, ./build-bench (or $BENCH_BUILD_DIR). Extra arguments go to the
# benchmark program, e.g. --benchmark_filter=Multiply.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BENCH_BUILD_DIR:-build-bench}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j "$jobs" --target DynamicVarUInt_bench
exec "$build_dir/tests/sim/DynamicVarUInt_bench" "$@"
