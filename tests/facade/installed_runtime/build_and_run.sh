#!/bin/sh
# Installs the runtime into a temporary prefix, builds a host program there
# with nothing but the compiler and pkg-config, and runs it against the
# installed simulated device layer.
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
flags=$(pkg-config --cflags --libs kelvra-runtime)
case "$flags" in
  *"$here"*|*"$build"*) echo "pkg-config flags point into the build: $flags"; exit 1 ;;
esac

cd "$tmp"
# The descriptor's sources embed the models' bytes, as a design's do.
"$cc" -std=c11 -Wall -Wextra -Werror -o host_program "$here/host_program.c" \
  "$descriptors/test_descriptors.c" "$descriptors/loopback_image.c" \
  "$descriptors/blahkernel_image.c" -I"$descriptors" \
  -DLOOPBACK_MODEL_PATH="\"$loopback\"" -DBLAHKERNEL_MODEL_PATH="\"$blahkernel\"" \
  $flags
LD_LIBRARY_PATH="$tmp/prefix/lib/orvaneos-sim" ./host_program
