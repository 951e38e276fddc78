#!/usr/bin/env bash
# Installs what is missing, builds the project and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# Until the standalone simulator program is part of the build, the main job is
# the simulator library's smoke run: its test suite.
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" -R '^(DynamicVarUInt|Sim)'
