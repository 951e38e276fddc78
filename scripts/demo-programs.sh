#!/usr/bin/env bash
# Builds the demo host programs (and the device layer and libnormquant they
# run with) where they are missing, then runs each once and compares its
# exit status with the one it is expected to end with. Only a program that
# ends otherwise is reported, with the last lines of its output; the script
# then exits with status 1. Every program runs in a folder of its own under
# $BUILD_DIR/demo-programs (./build/demo-programs by default), beside a
# folder "common" with the data it reads.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
bash scripts/setup.sh
build_dir=${BUILD_DIR:-build}

# One line per program: its name, the exit status it is expected to end
# with, and the device layer it runs with: the layer's build target and
# its library folder in the build folder. copulahostcode refuses its fixed
# 7 values, which the design's 128-bit stream words cannot carry, before it
# opens the device.
table=(
  "copula_host          0 orvaneos_sim lib/orvaneos-sim"
  "copulahostcode       1 orvaneos_sim lib/orvaneos-sim"
  "inversecdf_host      0 orvaneos_sim lib/orvaneos-sim"
  "inversecdfhostcode   0 orvaneos_sim lib/orvaneos-sim"
  "scalesolution_host   0 orvaneos_sim lib/orvaneos-sim"
  "addscalar_host       0 orvaneos_sim lib/orvaneos-sim"
  "printfhostcode       0 orvaneos_sim lib/orvaneos-sim"
  "passthroughhostcode  0 orvaneos_sim lib/orvaneos-sim"
)

targets="normquant"
for entry in "${table[@]}"; do
  read -r program _ layer _ <<<"$entry"
  targets+=" $program $layer"
done
BUILD_DIR="$build_dir" BUILD_TARGETS="$(tr ' ' '\n' <<<"$targets" | sort -u | tr '\n' ' ')" \
  bash scripts/build.sh
build_dir=$(cd "$build_dir" && pwd)
run_root="$build_dir/demo-programs"
rm -rf "$run_root"

differing=0
for entry in "${table[@]}"; do
  read -r program expected _ layer_dir <<<"$entry"
  binary="$build_dir/apps/$program"
  run_dir="$run_root/$program/run"
  mkdir -p "$run_dir" "$run_root/$program/common"
  case $program in
    scalesolution_host)
      python3 "$source_dir/apps/scale_images.py" "$run_root/$program/common" ;;
    printfhostcode)
      cp "$source_dir/apps/data/printf_output_golden.txt" "$run_dir/" ;;
  esac
  library_path="$build_dir/$layer_dir:$build_dir/apps"
  status=0
  # The shell's own note of a program that aborted goes nowhere: the
  # report below says it.
  (cd "$run_dir" && LD_LIBRARY_PATH="$library_path" \
     timeout "${DEMO_TIMEOUT:-120}" "$binary" >stdout.txt 2>stderr.txt) 2>/dev/null || status=$?
  [ "$status" -eq "$expected" ] && continue
  differing=$((differing + 1))
  echo "demo-programs: $program: exit status $status, expected $expected"
  tail -n 3 "$run_dir/stdout.txt" | sed 's/^/    /'
  if [ -s "$run_dir/stderr.txt" ]; then
    tail -n 3 "$run_dir/stderr.txt" | sed 's/^/    stderr: /'
  fi
done
if [ "$differing" -ne 0 ]; then
  echo "demo-programs: $differing of ${#table[@]} program(s) did not end as expected; the outputs are in $run_root"
  exit 1
fi
echo "demo-programs: all ${#table[@]} programs ended as expected; the outputs are in $run_root"
