#!/usr/bin/env bash
# Installs what is missing, builds everything with ThreadSanitizer in a
# build folder of its own, ./build-tsan (or $TSAN_BUILD_DIR), and runs every
# test there. A report ends the program that made it at once with status 66,
# which fails the test. The sanitizer makes the programs several times
# slower, so every test's time limit is multiplied by $TIMEOUT_SCALE (3
# unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_dir=${TSAN_BUILD_DIR:-build-tsan}
BUILD_DIR="$build_dir" bash scripts/build.sh -DKELVRA_TSAN=ON \
  -DKELVRA_TEST_TIMEOUT_SCALE="${TIMEOUT_SCALE:-3}"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66}
cd "$build_dir"
ctest --output-on-failure -j "${JOBS:-$(nproc)}"
