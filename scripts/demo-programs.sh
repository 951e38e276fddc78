#!/usr/bin/env bash
# Builds the demo host programs (and the simulated device layers and
# libnormquant they run with) where they are missing, then runs each once
# against the simulated device layer of its generation and compares its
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
# with and, for a program expected to fail, the text its standard error
# must hold, which tells the expected refusal from any other failure.
# copulahostcode refuses its fixed 7 values, which the design's 128-bit
# stream words cannot carry, before it opens the device. Each
# program runs with the simulated device layer of its runtime's generation
# (scripts/demo-library-path.sh).
table=(
  "copula_host          0"
  "copulahostcode       1  Data size 7 (items 0 to 6) cannot be streamed"
  "inversecdf_host      0"
  "inversecdfhostcode   0"
  "scalesolution_host   0"
  "addscalar_host       0"
  "printfhostcode       0"
  "passthroughhostcode  0"
)

targets="orvaneos_sim orvaneos_sim_older normquant"
for entry in "${table[@]}"; do
  read -r program _ <<<"$entry"
  targets+=" $program"
done
BUILD_DIR="$build_dir" BUILD_TARGETS="$targets" bash scripts/build.sh
build_dir=$(cd "$build_dir" && pwd)
source scripts/demo-library-path.sh
run_root="$build_dir/demo-programs"
rm -rf "$run_root"

differing=0
for entry in "${table[@]}"; do
  read -r program expected message <<<"$entry"
  binary="$build_dir/apps/$program"
  run_dir="$run_root/$program/run"
  mkdir -p "$run_dir" "$run_root/$program/common"
  case $program in
    scalesolution_host)
      python3 "$source_dir/apps/scale_images.py" "$run_root/$program/common" ;;
    printfhostcode)
      cp "$source_dir/apps/data/printf_output_golden.txt" "$run_dir/" ;;
  esac
  status=0
  # The shell's own note of a program that aborted goes nowhere: the
  # report below says it.
  (cd "$run_dir" && LD_LIBRARY_PATH="$(demo_library_path "$build_dir" "$program")" \
     timeout "${DEMO_TIMEOUT:-120}" "$binary" >stdout.txt 2>stderr.txt) 2>/dev/null || status=$?
  why="exit status $status, expected $expected"
  if [ "$status" -eq "$expected" ]; then
    [ -z "$message" ] || grep -qF -- "$message" "$run_dir/stderr.txt" && continue
    why="exit status $status without the expected message \"$message\""
  fi
  differing=$((differing + 1))
  echo "demo-programs: $program: $why"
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
