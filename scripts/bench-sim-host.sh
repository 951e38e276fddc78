#!/usr/bin/env bash
# Benchmark of the whole host path on a simulated card: 10,000 register
# writes from a host program through the host runtime, the simulated
# device layer and the loopback model, in an optimised build of its own,
# ./build-bench (or $BENCH_BUILD_DIR). Prints the time taken.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BENCH_BUILD_DIR:-build-bench}
jobs=${JOBS:-3}
lwip=()
[ -d build-deps/lwip ] || lwip=(-DKELVRA_LWIP_DIR=/work/main/build-deps/lwip)
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${lwip[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs" --target orvaneos_sim_host_test
LD_LIBRARY_PATH="$PWD/$build_dir/lib/orvaneos-sim" \
  exec "$build_dir/tests/orvaneos_sim/orvaneos_sim_host_test" bench
