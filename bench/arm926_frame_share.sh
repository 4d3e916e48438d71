#!/bin/sh
# The share of a 450 MHz ARM926EJ-S frame that one emulated frame takes, by
# an ARM926 cost model run under qemu-arm: ../shared/tools/arm926_model.c, a
# TCG plugin with the core's issue and interlock timings and 16 KB I- and
# D-caches, built here into a temporary directory.
#
#   bench/arm926_frame_share.sh [ARM_BUILD [SYSROOT]]
#
# Defaults: build-arm and build-arm-sysroot (tools/arm_test.sh makes both).
# Each workload of frame_bench (default: backtro.sna and ghosts_n_goblins.sna
# with sound, snapshot_frames/0/1 and snapshot_frames/1/1, and the BASIC
# prompt with sound, frames/1/1; all in render mode 1, the handheld's
# default) runs one iteration of 50 frames; the model counts only the measured frames (run_frames and
# what it calls). Per workload: ARM instructions per frame, estimated cycles
# per frame (the model's cycles + P x (I-cache misses + D-cache read misses +
# write-backs), P the miss penalty) and that over one frame of the console's
# clock (MHZ x 1e6 / 50 cycles).
#
# Environment: P (miss penalty, default 60), MHZ (default 450), WORKLOADS (a
# space-separated list of frame_bench names), CPC_SHARED_DIR (default
# ../shared beside the project), PROFILE=1 (the model's per-symbol table
# after each workload).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
arm=${1:-build-arm}
sysroot=${2:-build-arm-sysroot}
penalty=${P:-60}
mhz=${MHZ:-450}
shared=${CPC_SHARED_DIR:-$root/../shared}
workloads=${WORKLOADS:-snapshot_frames/0/1 snapshot_frames/1/1 frames/1/1}
model=$shared/tools/arm926_model.c
bench=$arm/bench/frame_bench

for tool in qemu-arm cc arm-linux-gnueabi-nm; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$0: $tool is not installed" >&2; exit 1; }
done
[ -f "$model" ] || { echo "$0: $model not found (the cost model is in ../shared)" >&2; exit 1; }
[ -x "$bench" ] || { echo "$0: $bench not found (JOBS=8 bash tools/arm_test.sh --no-test builds it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/arm926_frame_share.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cc -shared -fPIC -O2 -o "$work/arm926_model.so" "$model"
# run_frames as the ARM compiler named it (it may carry a .constprop suffix).
symbol=$(arm-linux-gnueabi-nm "$bench" | awk '$3 ~ /run_frames/ { print $3; exit }')
[ -n "$symbol" ] || { echo "$0: no run_frames in $bench" >&2; exit 1; }

printf '%-22s %8s %14s %16s %10s\n' workload frames "ARM instr/fr" "est. cycles/fr" "share"
for name in $workloads; do
    qemu-arm -L "$sysroot" -plugin "$work/arm926_model.so,function=$symbol" \
        "$bench" --benchmark_filter="^$name\$" --benchmark_min_time=0 \
        >"$work/out" 2>"$work/err" || { echo "$name: the run failed" >&2; tail -n 5 "$work/err" >&2; exit 1; }
    frames=$(sed -n 's/.* frames=\([0-9.k]*\) .*/\1/p' "$work/out" | head -n 1)
    total=$(awk '$1 == "TOTAL"' "$work/err")
    if [ -z "$frames" ] || [ -z "$total" ]; then
        printf '%-22s skipped (no frames measured: ../shared missing?)\n' "$name"
        continue
    fi
    # TOTAL insns cycles interlock taken imiss dmiss_r dmiss_w wback loads stores
    echo "$total" | awk -v n="$name" -v f="$frames" -v p="$penalty" -v mhz="$mhz" '{
        est = $3 + p * ($6 + $7 + $9)
        printf "%-22s %8.0f %14.0f %16.0f %9.1f%%\n", n, f, $2 / f, est / f, 100 * est / f / (mhz * 1e6 / 50) }'
    [ "${PROFILE:-0}" = 1 ] && grep -E '^(TOTAL|sym) ' "$work/err" | head -n 25
done
echo "(P = $penalty cycles a miss, $mhz MHz: one 50 Hz frame is $(awk -v m="$mhz" 'BEGIN { print m / 50 }') M cycles)"
