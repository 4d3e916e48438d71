#!/usr/bin/env bash
# Makes the package for the console's SD card: builds the static handheld
# program (tools/arm_setup.sh's cross toolchain and sysroot, the build in
# build-arm/), checks it (tools/handheld_elf_check.sh), and lays out
#
#   dist/cpc-handheld/cpc         the program, stripped
#   dist/cpc-handheld/cpc.gpe     the start script the console's launcher runs
#   dist/cpc-handheld/...         data/'s tree (pictures, help, skins, folders)
#   dist/cpc-handheld/rom/        empty but for README.txt, naming the ROM files
#
# and the same folder as dist/cpc-handheld.zip. Copy the folder (or unpack
# the zip) anywhere on the SD card and add the ROMs.
#
#   tools/handheld_package.sh
#
# Environment: JOBS (parallel jobs, default: the processor count),
# CPC_ARM_BUILD (build directory, default build-arm),
# CPC_ARM_SYSROOT (sysroot, default build-arm-sysroot).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
build=${CPC_ARM_BUILD:-build-arm}
sysroot=$(realpath -m "${CPC_ARM_SYSROOT:-build-arm-sysroot}")
package=dist/cpc-handheld

bash tools/arm_setup.sh "$sysroot"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/armel.cmake" -DCPC_ARM_SYSROOT="$sysroot" \
      -DCPC_HANDHELD=ON -DCPC_HANDHELD_STATIC=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target cpc
bash tools/handheld_elf_check.sh "$build/cpc"

rm -rf "$package" "$package.zip"
mkdir -p "$package"
cp -r data/. "$package/"
find "$package" -name .keep -delete
rm -f "$package"/rom/*
cp tools/handheld/rom_readme.txt "$package/rom/README.txt"
arm-linux-gnueabi-strip -o "$package/cpc" "$build/cpc"
cp tools/handheld/cpc.gpe "$package/cpc.gpe"
chmod 755 "$package/cpc" "$package/cpc.gpe"
(cd dist && zip -qr -X cpc-handheld.zip cpc-handheld)
echo "handheld_package: $package ($(du -sk "$package" | cut -f1) KB, the program $(stat -c %s "$package/cpc") bytes)" \
     "and $package.zip ($(stat -c %s "$package.zip") bytes)"
