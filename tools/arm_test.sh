#!/usr/bin/env bash
# The handheld build in one command: installs the ARM cross toolchain, qemu-user
# and the armel sysroot (tools/arm_setup.sh), builds the emulator `cpc`,
# `cpm_run`, the tests and the benchmarks for armel (ARMv5TE, soft-float) in
# build-arm/, and runs the test suite under qemu-arm (all but the long Z80
# exercisers; SDL's dummy video and audio drivers).
#
#   tools/arm_test.sh            set up, build, test
#   tools/arm_test.sh --no-test  set up and build only
#
# Environment: JOBS (parallel jobs, default: the processor count),
# CPC_ARM_BUILD (build directory, default build-arm),
# CPC_ARM_SYSROOT (sysroot, default build-arm-sysroot).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
build=${CPC_ARM_BUILD:-build-arm}
sysroot=$(realpath -m "${CPC_ARM_SYSROOT:-build-arm-sysroot}")

bash tools/arm_setup.sh "$sysroot"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/armel.cmake" -DCPC_ARM_SYSROOT="$sysroot" \
      -DCPC_HANDHELD=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs"
[ "${1:-}" = "--no-test" ] && exit 0
# Every test keeps its own 300 s limit (the slowest takes ~15 s under qemu).
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  ctest --test-dir "$build" -j"$jobs" -LE long --output-on-failure
