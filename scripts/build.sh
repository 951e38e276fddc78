#!/usr/bin/env bash
# Configures and builds the project in ./build (or $BUILD_DIR): everything,
# or only the targets named in $BUILD_TARGETS (separated by spaces) and
# what they need. Arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" "$@" >/dev/null
target_args=()
for target in ${BUILD_TARGETS:-}; do
  target_args+=(--target "$target")
done
cmake --build "$build_dir" -j "$jobs" "${target_args[@]}"
