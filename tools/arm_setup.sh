#!/usr/bin/env bash
# Installs the ARM (armel: ARMv5TE, soft-float, as on the handheld) cross
# toolchain and qemu-user, and builds a sysroot with the armel libraries the
# program links against, without touching dpkg's state: the armel packages are
# downloaded with apt-get download and unpacked with dpkg-deb -x.
#
#   tools/arm_setup.sh [SYSROOT]     (default: build-arm-sysroot)
#
# Installing the armel -dev packages through multiarch is avoided on purpose:
# Multi-Arch: same needs the amd64 and armel versions of every shared library
# to match exactly, which would drag system packages along.
set -euo pipefail
cd "$(dirname "$0")/.."
sysroot=$(realpath -m "${1:-build-arm-sysroot}")

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

# The host tools, only those that are missing.
host_packages=(g++-arm-linux-gnueabi qemu-user cmake make pkg-config zip unzip)
missing=()
for p in "${host_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx armel; then
  $sudo dpkg --add-architecture armel
  updated=no
else
  updated=yes
fi
if [ ${#missing[@]} -gt 0 ] || [ "$updated" = no ] || ! apt-cache show libc6:armel >/dev/null 2>&1; then
  $sudo apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# The development packages (headers, link symlinks, pkg-config and CMake
# files) and the run-time closure of the libraries they name. The -dev
# packages' own dependency trees (X11, GL, PulseAudio headers) are not needed.
dev_packages=(libsdl1.2-dev libsdl-image1.2-dev libpng-dev zlib1g-dev libminizip-dev
              libgtest-dev libbenchmark-dev)
runtime_roots=(libsdl1.2debian libsdl-image1.2 libpng16-16 zlib1g libminizip1
               libbenchmark1debian libstdc++6 libgcc-s1 libc6)

stamp="$sysroot/.complete"
wanted="${dev_packages[*]} ${runtime_roots[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  echo "arm_setup: sysroot $sysroot is ready"
  exit 0
fi

rm -rf "$sysroot"
mkdir -p "$sysroot/debs"
roots=()
for p in "${runtime_roots[@]}"; do roots+=("$p:armel"); done
# Real armel packages only: virtual names come as "<...>", arch-independent
# data packages and the amd64 names that the closure also lists are not
# needed. libsdl1.2debian's alternatives (the SDL 2 based compatibility layer
# and SDL 2 itself) would overwrite the real SDL 1.2 library.
mapfile -t closure < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "${roots[@]}" |
  grep -v '^ ' | grep ':armel$' |
  grep -v -E '^(libsdl1\.2-compat|libsdl2-|sysvinit-utils)' | sort -u)
debs=()
for p in "${dev_packages[@]}"; do debs+=("$p:armel"); done
debs+=("${closure[@]}")
echo "arm_setup: downloading ${#debs[@]} armel packages into $sysroot/debs"
# apt-get download writes into the current directory; _apt must be able to
# write there, or apt warns that it downloads unsandboxed (harmless).
(cd "$sysroot/debs" && apt-get download -qq "${debs[@]}" 2>&1 |
  grep -v -E 'unsandboxed|Permission denied' || true)
count=$(ls "$sysroot/debs"/*.deb | wc -l)
if [ "$count" -ne "${#debs[@]}" ]; then
  echo "arm_setup: expected ${#debs[@]} packages, got $count" >&2
  exit 1
fi
for deb in "$sysroot/debs"/*.deb; do
  dpkg-deb -x "$deb" "$sysroot"
done
rm -rf "$sysroot/debs"

# Absolute symbolic links (e.g. lib.so -> /lib/...) would point into the
# host's file system: make them point into the sysroot.
find "$sysroot" -type l -lname '/*' | while read -r link; do
  target=$(readlink "$link")
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
done
echo "$wanted" > "$stamp"
echo "arm_setup: sysroot $sysroot is ready"
