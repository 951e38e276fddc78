#!/usr/bin/env bash
# Long check of the "%.6f" text formed with integers (sim/FixedDecimal)
# against the C library: runs the FixedDecimal test on many random doubles
# in an optimised build of its own, ./build-fixed-decimal (or
# $FIXED_DECIMAL_BUILD_DIR). The argument sets the number of random samples
# (default 200,000,000; each is checked with both signs). Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${FIXED_DECIMAL_BUILD_DIR:-build-fixed-decimal}
jobs=${JOBS:-2}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "$jobs" --target FixedDecimal_test
KELVRA_FIXED_DECIMAL_SAMPLES=${1:-200000000} exec "$build_dir/tests/sim/FixedDecimal_test"
