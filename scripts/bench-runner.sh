#!/usr/bin/env bash
# Builds and runs the runner benchmark (a host operation on an idle design,
# which must cut the simulation thread's idle sleep short rather than wait
# it out) in an optimised build of its own, ./build-bench (or
# $BENCH_BUILD_DIR). Extra arguments go to the benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BENCH_BUILD_DIR:-build-bench}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j "$jobs" --target ManagerDesignRunnerSync_bench
exec "$build_dir/tests/sim/ManagerDesignRunnerSync_bench" "$@"
