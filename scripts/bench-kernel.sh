#!/usr/bin/env bash
# Builds and runs the kernel-model benchmark (100,000 triples through the
# BlahKernel model on the simulator library beside the same count of
# evaluations of its formulas in plain double) in an optimised build of its
# own, ./build-bench (or $BENCH_BUILD_DIR). An optional argument sets the
# number of triples.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BENCH_BUILD_DIR:-build-bench}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j "$jobs" --target BlahKernel_bench
exec "$build_dir/tests/kernels/BlahKernel/BlahKernel_bench" "$@"
