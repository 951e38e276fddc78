#!/usr/bin/env bash
# Benchmark of the whole host path on a simulated card, from a host program
# through the host runtime, the simulated device layer and a model: 10,000
# register writes to the loopback model, then 10,000 reads each of a 6-byte
# and a 4-byte register of the BlahKernel model, in an optimised build of
# its own, ./build-bench (or $BENCH_BUILD_DIR). Prints the time of each kind
# of access, in all and per access.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BENCH_BUILD_DIR:-build-bench}
jobs=${JOBS:-3}
# KELVRA_LWIP_DIR points at the lwIP sources when scripts/setup.sh has not
# fetched them into this tree.
lwip=()
[ -n "${KELVRA_LWIP_DIR:-}" ] && lwip=(-DKELVRA_LWIP_DIR="$KELVRA_LWIP_DIR")
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${lwip[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs" --target orvaneos_sim_host_test
build_dir=$(cd "$build_dir" && pwd)
LD_LIBRARY_PATH="$build_dir/lib/orvaneos-sim" \
  exec "$build_dir/tests/orvaneos/sim/orvaneos_sim_host_test" bench
