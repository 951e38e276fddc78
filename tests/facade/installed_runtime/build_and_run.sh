#!/bin/sh
# Installs the build into a temporary prefix, builds host programs there
# with nothing but the compiler and pkg-config, once with each runtime, and
# runs each against the installed simulated device layer of its generation:
# the program of the README's install section (taken from between its
# markers), which links the installed PassThrough design, and a loopback
# program whose test descriptor is compiled in.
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

# The README shows the program indented by four spaces between its markers.
awk '
  /^<!-- installed-program: end -->$/ { inside = 0 }
  inside && /^    / { print substr($0, 5); next }
  inside && /^$/ { print; next }
  inside { bad = 1 }
  /^<!-- installed-program: begin -->$/ { inside = 1; found = 1 }
  END { exit !found || bad }
' "$readme" >"$tmp/prog.c" || {
  echo "$readme: no program indented by four spaces between the installed-program markers"
  exit 1
}
grep -q 'main' "$tmp/prog.c" || { echo "$readme: the installed program is empty"; exit 1; }

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log"
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR 2>/dev/null || true
cd "$tmp"
# The program sends the words 1 to 1024 through PassThroughKernel, which
# returns each unchanged: none changed, and their sum is 1024 * 1025 / 2.
expected="1024 words read back, 0 changed, sum $((1024 * 1025 / 2))"
# Each runtime with its simulated device layer: the current one and the one
# built against the older device layer.
for edition in kelvra-runtime:orvaneos-sim kelvra-runtime-older:orvaneos-sim-older; do
  package=${edition%%:*} device_layer=${edition#*:}
  flags=$(pkg-config --cflags --libs "$package")
  case "$flags" in
    *"$source_root"*|*"$here"*|*"$build"*) echo "pkg-config flags point into the tree: $flags"; exit 1 ;;
  esac
  echo "$package:"
  "$cc" -std=c11 -Wall -Wextra -Werror -o "prog_$package" prog.c \
    -lkelvra-design-passthrough $flags
  LD_LIBRARY_PATH="$tmp/prefix/lib/$device_layer" "./prog_$package" >"prog_$package.out"
  cat "prog_$package.out"
  if [ "$(cat "prog_$package.out")" != "$expected" ]; then
    echo "the README program printed otherwise than: $expected"
    exit 1
  fi
  # The descriptor's sources embed the models' bytes, as a design's do.
  "$cc" -std=c11 -Wall -Wextra -Werror -o "host_program_$package" "$here/host_program.c" \
    "$descriptors/test_descriptors.c" "$descriptors/loopback_image.c" \
    "$descriptors/blahkernel_image.c" -I"$descriptors" \
    -DLOOPBACK_MODEL_PATH="\"$loopback\"" -DBLAHKERNEL_MODEL_PATH="\"$blahkernel\"" \
    $flags
  LD_LIBRARY_PATH="$tmp/prefix/lib/$device_layer" "./host_program_$package"
done
