#!/bin/sh
# Instructions per emulated frame of each frame_bench workload, x86-64 beside
# ARM (armel), and what the ARM figure means for the handheld's 533 MHz
# ARM926EJ-S.
#
#   bench/arm_instructions_per_frame.sh [X86_BUILD [ARM_BUILD [SYSROOT]]]
#
# Defaults: build, build-arm, build-arm-sysroot (Release builds; the ARM one
# from tools/arm_test.sh). Each workload runs one iteration (50 frames,
# --benchmark_min_time=0); only the measured frames are counted (run_frames
# and what it calls):
#   x86-64: callgrind, --toggle-collect on run_frames;
#   ARM:    qemu-arm with bench/qemu_insn_count.c, a TCG plugin that counts the
#           guest instructions of every translated block run between entering
#           run_frames and coming back into its caller.
# "ARM926 share" is the ARM count times an assumed 1.5 cycles per instruction
# (CPI; ARM926EJ-S: 1 for most ALU instructions, 2-3 for loads with an
# interlock, taken branches and multiplies, more on cache misses), at 533 MHz,
# over one PAL frame's 20 ms. It ignores the console's memory system beyond
# that CPI, the sound output and the screen's presentation.
set -eu
x86=${1:-build}
arm=${2:-build-arm}
sysroot=${3:-build-arm-sysroot}
cpi=${CPI:-1.5}
mhz=${MHZ:-533}

for tool in valgrind qemu-arm cc arm-linux-gnueabi-nm; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$0: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/arm_instructions.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cc -shared -fPIC -O2 -o "$work/qemu_insn_count.so" "$(dirname "$0")/qemu_insn_count.c"
# run_frames as the ARM compiler named it (it may carry a .constprop suffix).
symbol=$(arm-linux-gnueabi-nm "$arm/bench/frame_bench" | awk '$3 ~ /run_frames/ { print $3; exit }')
[ -n "$symbol" ] || { echo "$0: no run_frames in $arm/bench/frame_bench" >&2; exit 1; }

printf '%-16s %14s %14s %10s %14s\n' workload "x86-64/frame" "ARM/frame" "ARM/x86" "ARM926 share"
for name in $("$x86/bench/frame_bench" --benchmark_list_tests); do
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" --toggle-collect='*run_frames*' \
        "$x86/bench/frame_bench" --benchmark_filter="^$name\$" --benchmark_min_time=0 \
        >"$work/x86.out" 2>"$work/x86.err"
    x86_insns=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\).*/\1/p' "$work/x86.err" | tail -n 1)
    x86_frames=$(sed -n 's/.* frames=\([0-9.k]*\) .*/\1/p' "$work/x86.out" | head -n 1)
    qemu-arm -L "$sysroot" -plugin "$work/qemu_insn_count.so,function=$symbol" \
        "$arm/bench/frame_bench" --benchmark_filter="^$name\$" --benchmark_min_time=0 \
        >"$work/arm.out" 2>"$work/arm.err"
    arm_insns=$(sed -n 's/^insns \([0-9]*\) .*/\1/p' "$work/arm.err")
    arm_frames=$(sed -n 's/.* frames=\([0-9.k]*\) .*/\1/p' "$work/arm.out" | head -n 1)
    if [ -z "$x86_frames" ] || [ -z "$arm_frames" ] || [ -z "$arm_insns" ] || [ -z "$x86_insns" ]; then
        printf '%-16s skipped (no frames measured: ../shared missing?)\n' "$name"
        continue
    fi
    awk -v n="$name" -v xi="$x86_insns" -v xf="$x86_frames" -v ai="$arm_insns" -v af="$arm_frames" \
        -v cpi="$cpi" -v mhz="$mhz" 'BEGIN {
            x = xi / xf; a = ai / af
            printf "%-16s %14.0f %14.0f %10.2f %13.0f%%\n", n, x, a, a / x, 100 * a * cpi / (mhz * 1e6) / 0.020 }'
done
echo "(ARM926 share: ARM instructions/frame x CPI $cpi / $mhz MHz / 20 ms)"
