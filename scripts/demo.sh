#!/usr/bin/env bash
# Installs what is missing, builds the standalone simulator blahkernel_sim
# (only it and the libraries it needs: scripts/test.sh builds everything)
# and runs it, the project's main job, on a sample input. The run happens in
# $BUILD_DIR/demo (./build/demo by default); its input files are written by
# simprog/blahkernel_data.py from the triples below, and the outputs (the
# bivariate normal distribution function of each triple) and the kernel's
# cycle count are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_TARGETS=blahkernel_sim bash scripts/build.sh
build_dir=$(cd "${BUILD_DIR:-build}" && pwd)
program="$build_dir/simprog/blahkernel_sim"
script="$PWD/simprog/blahkernel_data.py"
if [ ! -x "$program" ]; then
  echo "demo: $program was not built (the kernel model is not complete yet)" >&2
  exit 1
fi

run_dir="$build_dir/demo"
rm -rf "$run_dir"
mkdir -p "$run_dir"
# Triples a,b,r: Phi2(a, b; r) is the probability that X <= a and Y <= b
# for standard normal X and Y with correlation r.
python3 "$script" write --dir "$run_dir" \
  0,0,0 0,0,0.5 1,1,0.5 -0.5,0.3,-0.2 2,-1,0.9 -3,-2,0.3 1.5,0.25,-0.8 0.7,-0.7,0

echo "demo: running blahkernel_sim in $run_dir"
status=0
(cd "$run_dir" && timeout "${DEMO_TIMEOUT:-600}" "$program") || status=$?
echo "demo: blahkernel_sim exited with status $status"
if [ -f "$run_dir/output_data.dat" ] && [ -f "$run_dir/kernel_current_run_cycle_count_mreg.dat" ]; then
  python3 "$script" print --dir "$run_dir"
fi
exit "$status"
