#!/bin/sh
# Host instructions per emulated frame of each program_bench workload, counted
# by callgrind: repeatable to a few parts per million whatever else the
# machine is doing, unlike the wall-clock frames/s.
#
#   bench/instructions_per_frame.sh [BUILD_DIR [FILTER]]
#
# BUILD_DIR defaults to ./build (a Release build: cmake -DCMAKE_BUILD_TYPE=Release),
# FILTER, a Google Benchmark regular expression, to every workload. Each
# workload runs alone, one iteration (--benchmark_min_time=0), in valgrind with
# --toggle-collect on measured_frames, so that only the measured frames are
# counted: not the start-up, the snapshot or disk loading, nor SDL's audio
# thread. "Collected" is then divided by the frames the run reports having
# measured (one frame = 79872 T-states of emulated time). Under callgrind each
# workload takes from a few seconds (250 frames) to about half a minute
# (sphere_load's 1700 frames).
set -eu

build=${1:-build}
filter=${2:-.}
bench=$build/bench/program_bench

if ! command -v valgrind >/dev/null 2>&1; then
    echo "instructions_per_frame.sh: valgrind is not installed; where the kernel allows it," >&2
    echo "  $bench reports host_instr/frame from the CPU's own counter instead" >&2
    exit 1
fi
if [ ! -x "$bench" ]; then
    echo "instructions_per_frame.sh: $bench not found (build with Google Benchmark installed)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/instructions_per_frame.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

names=$("$bench" --benchmark_list_tests --benchmark_filter="$filter")
if [ -z "$names" ]; then
    echo "instructions_per_frame.sh: no benchmark matches '$filter'" >&2
    exit 1
fi

printf '%-44s %16s %10s %16s\n' workload instructions frames "instr/frame"
status=0
for name in $names; do
    # The name as the run's summary line gives it: without Google Benchmark's suffix.
    base=${name%/real_time}
    if ! valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
            --toggle-collect='*measured_frames*' \
            "$bench" --benchmark_filter="^$name\$" --benchmark_min_time=0 \
            >"$work/stdout" 2>"$work/stderr"; then
        echo "$name: the run failed:" >&2
        tail -n 20 "$work/stderr" >&2
        status=1
        continue
    fi
    collected=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\).*/\1/p' "$work/stderr" | tail -n 1)
    frames=$(awk -v name="$base" '$1 == "program_bench:" && $(NF - 1) == name { print $NF }' "$work/stderr" | tail -n 1)
    if [ -z "$frames" ]; then
        # Skipped (../shared missing) or failed: Google Benchmark's message says why.
        reason=$(sed -n "s/.*ERROR OCCURRED: '\(.*\)'.*/\1/p" "$work/stdout" | head -n 1)
        printf '%-44s %s\n' "$base" "skipped: ${reason:-no frames measured}"
        continue
    fi
    awk -v name="$base" -v c="$collected" -v f="$frames" \
        'BEGIN { printf "%-44s %16.0f %10.0f %16.0f\n", name, c, f, (f > 0 ? c / f : 0) }'
done
exit $status
