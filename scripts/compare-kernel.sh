#!/usr/bin/env bash
# Byte-for-byte guard of the standalone simulator: builds blahkernel_sim at
# an earlier commit and from the current tree (both Release), runs each on
# the same corpus of 100,000 random and 20,000 special triples
# (scripts/kernel_corpus.py) and compares, byte for byte, "output_data.dat",
# "kernel_current_run_cycle_count_mreg.dat", standard output and the exit
# status. Prints "identical" and exits 0, or names what differs and exits 1.
#
#     bash scripts/compare-kernel.sh [COMMIT]      (default: 0551140)
#
# Takes a few minutes; it is not part of CI. Everything lives in
# ./build-compare (or $COMPARE_DIR): the earlier commit is checked out in a
# git worktree of its own there and built once; its results are kept under
# its full hash, so later comparisons against it build only the current
# tree. JOBS sets the build jobs (default 3); KELVRA_LWIP_DIR, when set,
# names the lwIP sources for the current tree, as for every build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
base=$(git rev-parse --verify "${1:-0551140}^{commit}")
work=${COMPARE_DIR:-$root/build-compare}
jobs=${JOBS:-3}
mkdir -p "$work"

corpus=$work/corpus
if [ ! -f "$corpus/r_data.dat" ] || [ "$root/scripts/kernel_corpus.py" -nt "$corpus/r_data.dat" ]; then
    python3 scripts/kernel_corpus.py "$corpus"
fi

# Runs the simulator $1 on the corpus in the folder $2.
run_on_corpus() {
    rm -rf "$2"
    mkdir -p "$2"
    cp "$corpus"/*.dat "$2"/
    local status=0
    (cd "$2" && "$1" >stdout.txt 2>stderr.txt) || status=$?
    echo "$status" >"$2/status.txt"
}

base_result=$work/base-$base
if [ ! -f "$base_result/status.txt" ]; then
    src=$work/src-$base
    git worktree remove --force "$src" 2>/dev/null || rm -rf "$src"
    git worktree prune
    git worktree add --detach "$src" "$base" >/dev/null
    cmake -S "$src" -B "$work/build-$base" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$work/build-$base" -j "$jobs" --target blahkernel_sim >/dev/null
    run_on_corpus "$work/build-$base/simprog/blahkernel_sim" "$base_result.tmp"
    mv "$base_result.tmp" "$base_result"
    git worktree remove --force "$src"
    rm -rf "$work/build-$base"
fi

cmake -S . -B "$work/build-current" -DCMAKE_BUILD_TYPE=Release \
    ${KELVRA_LWIP_DIR:+-DKELVRA_LWIP_DIR=$KELVRA_LWIP_DIR} >/dev/null
cmake --build "$work/build-current" -j "$jobs" --target blahkernel_sim >/dev/null
current=$work/current
run_on_corpus "$work/build-current/simprog/blahkernel_sim" "$current"

differs=0
for f in output_data.dat kernel_current_run_cycle_count_mreg.dat stdout.txt stderr.txt status.txt; do
    if ! cmp -s "$base_result/$f" "$current/$f"; then
        echo "differs from ${base:0:12}: $f ($(cmp "$base_result/$f" "$current/$f" 2>&1 | head -1))"
        differs=1
    fi
done
if [ "$differs" -ne 0 ]; then
    exit 1
fi
echo "identical to ${base:0:12}: $(wc -l <"$current/stdout.txt") lines of standard output," \
    "$(stat -c %s "$current/output_data.dat") bytes of output, exit status $(cat "$current/status.txt")"
(cd "$current" && sha256sum output_data.dat kernel_current_run_cycle_count_mreg.dat stdout.txt)
