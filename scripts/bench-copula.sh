#!/usr/bin/env bash
# Builds and runs the Copula benchmark: the 4,950 correlation writes of a
# 100 x 100 matrix (with mu, sig and dim_len) through qor_set_scalar_f and
# one run of 100 probabilities on the simulated device layer, timed
# together, in an optimised build of its own, ./build-bench (or
# $BENCH_BUILD_DIR). An optional argument sets the number of repetitions.
# KELVRA_LWIP_DIR, when set, names the lwIP sources for the configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BENCH_BUILD_DIR:-build-bench}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_BENCHMARKS=ON \
  ${KELVRA_LWIP_DIR:+-DKELVRA_LWIP_DIR=$KELVRA_LWIP_DIR} >/dev/null
cmake --build "$build_dir" -j "$jobs" --target copula_bench orvaneos_sim
build_dir=$(cd "$build_dir" && pwd)
LD_LIBRARY_PATH="$build_dir/lib/orvaneos-sim" exec "$build_dir/tests/designs/Copula/copula_bench" "$@"
