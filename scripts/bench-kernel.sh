#!/usr/bin/env bash
# Builds and runs the kernel-model benchmark (100,000 triples through the
# BlahKernel model on the simulator library, on one thread and on the
# threads it takes by default, beside the same count of evaluations of its
# formulas in plain double) in an optimised build of its own, ./build-bench
# (or $BENCH_BUILD_DIR), and the same benchmark of an earlier commit
# (default ec7f0bb, or $BENCH_BASE), built from a copy of that commit in a
# folder of its own under /tmp; then prints the simulated cycles per second
# of each, in turns, and their ratios to the earlier commit. An optional
# argument sets the number of triples; $BENCH_ROUNDS (default 3) the turns,
# of which the medians are printed; $KELVRA_LWIP_DIR the lwIP sources, as
# for every build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BENCH_BUILD_DIR:-build-bench}
jobs=${JOBS:-$(nproc)}
rounds=${BENCH_ROUNDS:-3}
lwip=${KELVRA_LWIP_DIR:-$root/build-deps/lwip}
base=$(git rev-parse --verify "${BENCH_BASE:-ec7f0bb}^{commit}")
configure() {
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_BENCHMARKS=ON \
        -DKELVRA_LWIP_DIR="$lwip" >/dev/null
    cmake --build "$2" -j "$jobs" --target BlahKernel_bench >/dev/null
}

configure . "$build_dir"
current="$build_dir/tests/kernels/BlahKernel/BlahKernel_bench"

# The earlier commit: its files as git stores them, built once and kept
# under its hash.
base_dir=/tmp/bench-kernel-${base:0:12}
if [ ! -x "$base_dir/build/tests/kernels/BlahKernel/BlahKernel_bench" ]; then
    rm -rf "$base_dir"
    mkdir -p "$base_dir/src"
    git archive "$base" | tar -x -C "$base_dir/src"
    configure "$base_dir/src" "$base_dir/build"
fi
earlier="$base_dir/build/tests/kernels/BlahKernel/BlahKernel_bench"

# The cycles per second of the benchmark's kernel lines, one per line.
rates() { sed -n 's/^kernel: .* \([0-9][0-9]*\) cycles\/s.*/\1/p'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

base_rates=()
one_rates=()
default_rates=()
threads=""
for ((i = 0; i < rounds; ++i)); do
    base_rates+=("$("$earlier" "$@" 2>/dev/null | rates | head -1)")
    out=$("$current" "$@" 2>/dev/null)
    lines=$(rates <<<"$out")
    one_rates+=("$(sed -n 1p <<<"$lines")")
    default_rates+=("$(sed -n 2p <<<"$lines")")
    threads=$(sed -n 's/^kernel: .*(default, up to \([0-9]*\) threads*)$/\1/p' <<<"$out")
done

b=$(printf '%s\n' "${base_rates[@]}" | median)
o=$(printf '%s\n' "${one_rates[@]}" | median)
d=$(printf '%s\n' "${default_rates[@]}" | median)
echo "medians of $rounds turns, in simulated cycles per second:"
echo "  ${base:0:12} (earlier):  $b"
echo "  one thread:              $o   ($(awk -v a="$o" -v b="$b" 'BEGIN { printf "%.2f", a / b }') x the earlier commit)"
echo "  default (up to $threads threads): $d   ($(awk -v a="$d" -v b="$b" 'BEGIN { printf "%.2f", a / b }') x the earlier commit)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
