#!/usr/bin/env bash
# Builds and runs the host-call benchmark of the simulation models: 10,000
# register writes through qor_zolt_mec_write_mapped_registers on the running
# loopback model, in an optimised build of its own, ./build-bench (or
# $BENCH_BUILD_DIR). An optional argument sets the number of writes.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BENCH_BUILD_DIR:-build-bench}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j "$jobs" --target zolt_register_bench zolt_loopback_model
exec "$build_dir/tests/sim/links/zolt_register_bench" "$build_dir/sim/links/zolt_loopback_model.so" "$@"
