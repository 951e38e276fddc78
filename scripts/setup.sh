#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# the machine does not have yet, and fetches the sources of lwIP (built by
# CMake as a static library with the project's own options) into the
# gitignored build-deps/lwip. With KELVRA_LWIP_DIR set it fetches nothing and
# only checks that the folder it names holds the sources (a relative path is
# taken from the project's folder, as scripts/build.sh takes it); unset, it
# is the path the build folder ($BUILD_DIR, ./build by default) was
# configured with, where that is not build-deps/lwip. Safe to run any
# number of times: a second run does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config python3
  libboost-dev libboost-thread-dev libboost-system-dev libboost-filesystem-dev
  dpkg-dev xz-utils
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libmpfr-dev libgmp-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

export DEBIAN_FRONTEND=noninteractive
updated=no
apt_update() {
  if [ "$updated" = no ]; then
    apt-get update -qq
    updated=yes
  fi
}

if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]}; run this script as root" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt_update
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# lwIP from Debian's source package of this release. The source entry goes
# into a file of its own beside the machine's package lists, which stay as
# they are; its archive and keyring are those of the machine's own entry
# for the release.
lwip_version=2.1.3
lwip_dir=build-deps/lwip
src_list=/etc/apt/sources.list.d/kelvra-deb-src.sources

# Prints "URI KEYRING" of the machine's binary entry for the release, from
# deb822 files first, then from one-line lists.
release_archive() {
  local codename=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$src_list" ] || continue
    awk -v rel="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " rel " ") && uri != "")
          { print uri, (key == "" ? "-" : key); found = 1; exit }
        types = ""; suites = ""; uri = ""; key = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^URIs:/ { uri = $2 }
      /^Signed-By:/ { key = $2 }
      END { if (!found) flush() }' "$f" | head -n 1 | grep . && return 0
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == rel) { print $i, "-"; exit } }' "$f" | head -n 1 | grep . && return 0
  done
  return 1
}

# Whether the machine already has a source entry for the release.
has_source_entry() {
  local codename=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '
      function check() {
        if (types ~ /(^| )deb-src( |$)/ && (" " suites " ") ~ (" " rel " ")) found = 1
        types = ""; suites = ""
      }
      /^[ \t]*$/ { check(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      END { check(); exit !found }' "$f" && return 0
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '$1 == "deb-src" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == rel) found = 1 }
      END { exit !found }' "$f" && return 0
  done
  return 1
}

# A build folder configured with lwIP sources of another folder keeps
# their path: with KELVRA_LWIP_DIR unset, that path counts as given.
lwip_source="KELVRA_LWIP_DIR"
if [ -z "${KELVRA_LWIP_DIR:-}" ]; then
  configured=$(sed -n 's/^KELVRA_LWIP_DIR:PATH=//p' "${BUILD_DIR:-build}/CMakeCache.txt" 2>/dev/null || true)
  case $configured in
    "" | "$PWD/$lwip_dir" | "$(pwd -P)/$lwip_dir") ;;
    *) KELVRA_LWIP_DIR=$configured lwip_source="${BUILD_DIR:-build}/CMakeCache.txt" ;;
  esac
fi

if [ -n "${KELVRA_LWIP_DIR:-}" ]; then
  if [ ! -f "$KELVRA_LWIP_DIR/src/core/tcp.c" ]; then
    echo "setup: the lwIP sources are missing from $KELVRA_LWIP_DIR ($lwip_source):" \
      "it must hold lwIP $lwip_version's sources, src/core/tcp.c among them" >&2
    exit 1
  fi
elif [ ! -f "$lwip_dir/src/core/tcp.c" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: the lwIP sources are missing; run this script as root, or put lwIP" \
      "$lwip_version's sources into $lwip_dir or a folder named by KELVRA_LWIP_DIR:" \
      "'apt-get source lwip' fetches them without root once the machine has a deb-src" \
      "entry of its release and root has run 'apt-get update' since" >&2
    exit 1
  fi
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ ! -f "$src_list" ] && ! has_source_entry "$codename"; then
    if [ -z "$codename" ] || ! archive=$(release_archive "$codename"); then
      echo "setup: no package list of this release to take the source entry from" >&2
      exit 1
    fi
    read -r uri key <<<"$archive"
    {
      echo "Types: deb-src"
      echo "URIs: $uri"
      echo "Suites: $codename"
      echo "Components: main"
      if [ "$key" != "-" ]; then echo "Signed-By: $key"; fi
    } >"$src_list.tmp"
    mv "$src_list.tmp" "$src_list"
    echo "setup: added the source entry $src_list"
    updated=no
  fi
  apt_update
  mkdir -p build-deps
  work=$(mktemp -d build-deps/.lwip.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -qq -o APT::Sandbox::User=root lwip >/dev/null)
  fetched=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'lwip-*' | head -n 1)
  case "$fetched" in
    */lwip-"$lwip_version"*) ;;
    *) echo "setup: Debian's lwip source package is not lwIP $lwip_version (${fetched##*/})" >&2; exit 1 ;;
  esac
  rm -rf "$lwip_dir"
  mv "$fetched" "$lwip_dir"
  echo "setup: lwIP sources in $lwip_dir"
fi
