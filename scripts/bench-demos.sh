#!/usr/bin/env bash
# Times each demo host program end to end (start to exit, device open and
# close included) on the simulated device layer, in an optimised build of
# its own, ./build-bench (or $BENCH_BUILD_DIR), pinned to one core when
# taskset is there. The copula program runs with N = 100 (4,950 correlation
# writes and the run), the inverse-CDF program with 4096 elements. Prints
# one line per program: its wall time and its exit status.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=${BENCH_BUILD_DIR:-build-bench}
jobs=${JOBS:-3}
# KELVRA_LWIP_DIR points at the lwIP sources when scripts/setup.sh has not
# fetched them into this tree.
lwip=()
[ -n "${KELVRA_LWIP_DIR:-}" ] && lwip=(-DKELVRA_LWIP_DIR="$KELVRA_LWIP_DIR")
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${lwip[@]}" >/dev/null
programs=("copula_host dev 100" "copulahostcode" "inversecdf_host dev 4096" "inversecdfhostcode dev 4096"
          "scalesolution_host" "addscalar_host" "printfhostcode" "passthroughhostcode")
targets=(--target orvaneos_sim --target orvaneos_sim_older --target normquant)
for entry in "${programs[@]}"; do
  targets+=(--target "${entry%% *}")
done
cmake --build "$build_dir" -j "$jobs" "${targets[@]}"
build_dir=$(cd "$build_dir" && pwd)
source scripts/demo-library-path.sh
pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/common"
python3 "$source_dir/apps/scale_images.py" "$work/common"
cp "$source_dir/apps/data/printf_output_golden.txt" "$work/run/"

for entry in "${programs[@]}"; do
  read -r program args <<<"$entry"
  binary="$build_dir/apps/$program"
  status=0
  start=$(date +%s.%N)
  (cd "$work/run" && LD_LIBRARY_PATH="$(demo_library_path "$build_dir" "$program")" \
     "${pin[@]}" "$binary" $args >/dev/null 2>"$work/stderr") 2>/dev/null || status=$?
  end=$(date +%s.%N)
  printf '%-40s %8.3f s  exit status %d\n' "$entry" "$(awk "BEGIN { print $end - $start }")" "$status"
done
