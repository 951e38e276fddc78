#!/usr/bin/env bash
# Builds the demo host programs (and the simulated device layers and
# libnormquant they run with) where they are missing, then runs each once
# against the simulated device layer of its generation and prints its
# outcome: the last lines of its output and its exit status. Every program runs in a folder of its
# own under $BUILD_DIR/demo-programs (./build/demo-programs by default),
# beside a folder "common" with the data it reads.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
bash scripts/setup.sh
build_dir=${BUILD_DIR:-build}
programs=(copula_host copulahostcode inversecdf_host inversecdfhostcode scalesolution_host
          addscalar_host printfhostcode passthroughhostcode)
BUILD_DIR="$build_dir" BUILD_TARGETS="orvaneos_sim orvaneos_sim_older normquant ${programs[*]}" \
  bash scripts/build.sh
build_dir=$(cd "$build_dir" && pwd)
source scripts/demo-library-path.sh
run_root="$build_dir/demo-programs"
rm -rf "$run_root"

failures=0
for program in "${programs[@]}"; do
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
  # outcome line below says it.
  (cd "$run_dir" && LD_LIBRARY_PATH="$(demo_library_path "$build_dir" "$program")" \
     timeout "${DEMO_TIMEOUT:-120}" "$binary" >stdout.txt 2>stderr.txt) 2>/dev/null || status=$?
  echo "demo-programs: $program: exit status $status"
  tail -n 3 "$run_dir/stdout.txt" | sed 's/^/    /'
  if [ -s "$run_dir/stderr.txt" ]; then
    tail -n 3 "$run_dir/stderr.txt" | sed 's/^/    stderr: /'
  fi
  [ "$status" -eq 0 ] || failures=$((failures + 1))
done
echo "demo-programs: $failures program(s) did not end with status 0; the outputs are in $run_root"
