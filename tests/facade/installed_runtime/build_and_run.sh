#!/bin/sh
# Installs the runtimes into a temporary prefix, builds a host program there
# with nothing but the compiler and pkg-config, once with each runtime, and
# runs each against the installed simulated device layer of its generation.
#   build_and_run.sh BUILD_DIR CC SOURCE_DIR DESCRIPTOR_DIR LOOPBACK_MODEL BLAHKERNEL_MODEL
set -eu
build=$1 cc=$2 here=$3 descriptors=$4 loopback=$5 blahkernel=$6

if ! command -v pkg-config >/dev/null 2>&1; then
  echo "pkg-config is not installed: skipping"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log"
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR 2>/dev/null || true
cd "$tmp"
# Each runtime with its simulated device layer: the current one and the one
# built against the older device layer.
for edition in kelvra-runtime:orvaneos-sim kelvra-runtime-older:orvaneos-sim-older; do
  package=${edition%%:*} device_layer=${edition#*:}
  flags=$(pkg-config --cflags --libs "$package")
  case "$flags" in
    *"$here"*|*"$build"*) echo "pkg-config flags point into the build: $flags"; exit 1 ;;
  esac
  # The descriptor's sources embed the models' bytes, as a design's do.
  "$cc" -std=c11 -Wall -Wextra -Werror -o "host_program_$package" "$here/host_program.c" \
    "$descriptors/test_descriptors.c" "$descriptors/loopback_image.c" \
    "$descriptors/blahkernel_image.c" -I"$descriptors" \
    -DLOOPBACK_MODEL_PATH="\"$loopback\"" -DBLAHKERNEL_MODEL_PATH="\"$blahkernel\"" \
    $flags
  echo "$package:"
  LD_LIBRARY_PATH="$tmp/prefix/lib/$device_layer" "./host_program_$package"
done
