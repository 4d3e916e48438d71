#!/usr/bin/env bash
# The handheld build in one command: installs the ARM cross toolchain, qemu-user
# and the armel sysroot (tools/arm_setup.sh), builds the emulator `cpc`,
# `cpm_run`, the tests and the benchmarks for armel (ARMv5TE, soft-float) in
# build-arm/ (statically linked, see tools/handheld_static.cmake), checks the
# static programs (tools/handheld_elf_check.sh), builds the dynamically
# linked `cpc` alone in build-arm-dynamic/ (tools/compare_builds.sh compares
# the two), and runs the test suite (all but the long Z80 exercisers; SDL's
# dummy video and audio drivers) under tools/old_kernel_run.c: qemu-arm as
# the console's Linux 2.6.24 would answer, for the tests and for every run of
# the program that a test starts. Then it makes the SD-card package
# (tools/handheld_package.sh) and checks it (tools/handheld_package_check.sh).
#
#   tools/arm_test.sh            set up, build, test
#   tools/arm_test.sh --no-test  set up and build only
#
# Environment: JOBS (parallel jobs, default: the processor count),
# CPC_ARM_BUILD (build directory, default build-arm),
# CPC_ARM_DYNAMIC_BUILD (the dynamic build, default build-arm-dynamic),
# CPC_ARM_SYSROOT (sysroot, default build-arm-sysroot).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
build=${CPC_ARM_BUILD:-build-arm}
dynamic=${CPC_ARM_DYNAMIC_BUILD:-build-arm-dynamic}
sysroot=$(realpath -m "${CPC_ARM_SYSROOT:-build-arm-sysroot}")

bash tools/arm_setup.sh "$sysroot"
# The old-kernel wrapper is a host program; the ARM programs run through it.
mkdir -p "$build"
runner=$(realpath "$build")/old_kernel_run
cc -O2 -Wall -Wextra -o "$runner" tools/old_kernel_run.c
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/armel.cmake" -DCPC_ARM_SYSROOT="$sysroot" \
      -DCPC_HANDHELD=ON -DCPC_HANDHELD_STATIC=ON "-DCPC_ARM_RUNNER=$runner;-L;$sysroot" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs"
bash tools/handheld_elf_check.sh "$build/cpc" "$build/cpm_run" "$build/tests/cpc_tests"
cmake -S . -B "$dynamic" -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/armel.cmake" -DCPC_ARM_SYSROOT="$sysroot" \
      -DCPC_HANDHELD=ON -DCPC_HANDHELD_STATIC=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dynamic" -j"$jobs" --target cpc
[ "${1:-}" = "--no-test" ] && exit 0
# Every test keeps its own 300 s limit (the slowest takes ~25 s under qemu).
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  ctest --test-dir "$build" -j"$jobs" -LE long --output-on-failure
CPC_ARM_BUILD=$build JOBS=$jobs bash tools/handheld_package.sh
bash tools/handheld_package_check.sh
