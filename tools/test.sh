#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite: the optimised
# build with every test (the long Z80 exercisers included) and its Debian
# package checked, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build with all but the long ones,
# then the handheld (armel) build, static, with all but the long ones under
# qemu-arm as the console's old kernel answers (tools/arm_test.sh, which also
# checks the programs and the SD-card package), and the same scripted sessions
# compared between the x86-64, the static ARM and the dynamic ARM builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
# The Debian package of that build, unpacked and run (tools/deb_check.sh).
CPC_DEB_BUILD=build JOBS=$jobs bash tools/make_deb.sh
bash tools/deb_check.sh

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCPC_SANITIZE=ON -DCPC_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize -j"$jobs" -LE long --output-on-failure

JOBS=$jobs bash tools/arm_test.sh
bash tools/compare_builds.sh build/cpc build-arm/cpc build-arm-dynamic/cpc
