#!/usr/bin/env bash
# Configures and builds the project in ./build (or $BUILD_DIR): everything,
# or only the targets named in $BUILD_TARGETS (separated by spaces) and
# what they need. KELVRA_LWIP_DIR, when set, names the lwIP sources for the
# configure step (a relative path is taken from the project's folder).
# Arguments go to the configure step, after it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
lwip=()
case ${KELVRA_LWIP_DIR:-} in
  "") ;;
  /*) lwip=(-DKELVRA_LWIP_DIR="$KELVRA_LWIP_DIR") ;;
  *) lwip=(-DKELVRA_LWIP_DIR="$PWD/$KELVRA_LWIP_DIR") ;;
esac
cmake -S . -B "$build_dir" "${lwip[@]}" "$@" >/dev/null
target_args=()
for target in ${BUILD_TARGETS:-}; do
  target_args+=(--target "$target")
done
cmake --build "$build_dir" -j "$jobs" "${target_args[@]}"
