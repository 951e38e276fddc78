#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own, ./build-asan (or
# $ASAN_BUILD_DIR), and runs every test there. Any report of either
# sanitizer fails the test that caused it. The sanitizers make the programs
# several times slower, so every test's time limit is multiplied by
# $TIMEOUT_SCALE (3 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_dir=${ASAN_BUILD_DIR:-build-asan}
BUILD_DIR="$build_dir" bash scripts/build.sh -DKELVRA_ASAN=ON -DKELVRA_UBSAN=ON \
  -DKELVRA_TEST_TIMEOUT_SCALE="${TIMEOUT_SCALE:-3}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1:strict_string_checks=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build_dir"
ctest --output-on-failure -j "${JOBS:-$(nproc)}"
