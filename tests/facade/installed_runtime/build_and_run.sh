#!/bin/sh
# Installs the build into a temporary prefix, builds host programs there
# with nothing but the compiler and pkg-config, once with each runtime, and
# runs each against the installed simulated device layer of its generation:
# the two programs of the README's install section (taken from between
# their markers), which link the installed PassThrough and ScaleSolution
# designs, and a loopback program whose test descriptor is compiled in.
#   build_and_run.sh BUILD_DIR CC SOURCE_DIR DESCRIPTOR_DIR LOOPBACK_MODEL BLAHKERNEL_MODEL README
set -eu
build=$1 cc=$2 here=$3 descriptors=$4 loopback=$5 blahkernel=$6 readme=$7
source_root=$(dirname "$readme")

if ! command -v pkg-config >/dev/null 2>&1; then
  echo "pkg-config is not installed: skipping"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The README shows each program indented by four spaces between its markers.
#   extract MARKER FILE
extract() {
  awk -v begin="<!-- $1: begin -->" -v end="<!-- $1: end -->" '
    $0 == end { inside = 0 }
    inside && /^    / { print substr($0, 5); next }
    inside && /^$/ { print; next }
    inside { bad = 1 }
    $0 == begin { inside = 1; found = 1 }
    END { exit !found || bad }
  ' "$readme" >"$2" || {
    echo "$readme: no program indented by four spaces between the $1 markers"
    exit 1
  }
  grep -q 'main' "$2" || { echo "$readme: the $1 is empty"; exit 1; }
}
extract installed-program "$tmp/prog.c"
extract scalar-program "$tmp/scalars.c"

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log"
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR 2>/dev/null || true
cd "$tmp"
# The PassThrough program sends the words 1 to 1024 through
# PassThroughKernel, which returns each unchanged: none changed, and their
# sum is 1024 * 1025 / 2. The scalar program compares each of the 36
# samples of an 8 x 6 image halved on both sides with the mean it computes
# itself and prints how many differ.
passthrough_expected="1024 words read back, 0 changed, sum $((1024 * 1025 / 2))"
scalars_expected="36 samples, 0 wrong"

# Builds a README program with one design's archive and runs it on the
# installed device layer of $package, which must make it print $4.
#   run_readme_program NAME SOURCE DESIGN EXPECTED
run_readme_program() {
  "$cc" -std=c11 -Wall -Wextra -Werror -o "$1_$package" "$2" -lkelvra-design-"$3" $flags
  LD_LIBRARY_PATH="$tmp/prefix/lib/$device_layer" "./$1_$package" >"$1_$package.out"
  cat "$1_$package.out"
  if [ "$(cat "$1_$package.out")" != "$4" ]; then
    echo "the README's program $2 printed otherwise than: $4"
    exit 1
  fi
}

# Each runtime with its simulated device layer: the current one and the one
# built against the older device layer.
for edition in kelvra-runtime:orvaneos-sim kelvra-runtime-older:orvaneos-sim-older; do
  package=${edition%%:*} device_layer=${edition#*:}
  flags=$(pkg-config --cflags --libs "$package")
  case "$flags" in
    *"$source_root"*|*"$here"*|*"$build"*) echo "pkg-config flags point into the tree: $flags"; exit 1 ;;
  esac
  echo "$package:"
  run_readme_program prog prog.c passthrough "$passthrough_expected"
  run_readme_program scalars scalars.c scalesolution "$scalars_expected"
  # The descriptor's sources embed the models' bytes, as a design's do.
  "$cc" -std=c11 -Wall -Wextra -Werror -o "host_program_$package" "$here/host_program.c" \
    "$descriptors/test_descriptors.c" "$descriptors/loopback_image.c" \
    "$descriptors/blahkernel_image.c" -I"$descriptors" \
    -DLOOPBACK_MODEL_PATH="\"$loopback\"" -DBLAHKERNEL_MODEL_PATH="\"$blahkernel\"" \
    $flags
  LD_LIBRARY_PATH="$tmp/prefix/lib/$device_layer" "./host_program_$package"
done

# Without the header that declares qor_set_scalar, the README's compile
# flag stops the build rather than letting the call pass its value where
# the function does not read it.
grep -v '^#include <kelvra/mapped_registers.h>$' scalars.c >no_include.c
if cmp -s scalars.c no_include.c; then
  echo "the README's scalar program does not include <kelvra/mapped_registers.h>"
  exit 1
fi
if "$cc" -Werror=implicit-function-declaration -c no_include.c -o no_include.o \
    $(pkg-config --cflags kelvra-runtime) 2>no_include.err; then
  echo "the scalar program built without the include of <kelvra/mapped_registers.h>"
  exit 1
fi
if ! grep -q "implicit declaration of function .qor_set_scalar" no_include.err; then
  echo "the scalar program without <kelvra/mapped_registers.h> failed otherwise:"
  cat no_include.err
  exit 1
fi
