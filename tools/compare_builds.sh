#!/usr/bin/env bash
# Runs the same scripted sessions with the x86-64 build and the ARM (armel)
# builds of the program, the ARM ones through qemu-arm, and compares every
# screenshot and the captured sound byte for byte: a disk loading and running
# a program, and a snapshot of a demo that rewrites the CRTC all frame long.
#
#   tools/compare_builds.sh [NATIVE_CPC [ARM_CPC...]]
#
# Defaults: build/cpc, then build-arm/cpc and, when it exists,
# build-arm-dynamic/cpc. A statically linked ARM program (the handheld's)
# runs under tools/old_kernel_run.c, as the console's Linux 2.6.24 would
# answer it, with qemu's -strace log of its system calls, which
# tools/old_kernel_syscalls.sh then checks; a dynamically linked one runs
# under plain qemu-arm with the sysroot (CPC_ARM_SYSROOT, default
# build-arm-sysroot). Needs the ROMs and software of ../shared; without them
# it says so and exits 0. CPC_COMPARE_KEEP=1 keeps the run directories (named
# at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
native=$(realpath "${1:-build/cpc}")
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
  set -- build-arm/cpc
  [ -f build-arm-dynamic/cpc ] && set -- "$@" build-arm-dynamic/cpc
fi
arms=()
for a in "$@"; do arms+=("$(realpath "$a")"); done
sysroot=$(realpath "${CPC_ARM_SYSROOT:-build-arm-sysroot}")
shared=$root/../shared

for f in roms/cpc6128.rom roms/amsdos.rom software/fractoid.dsk software/backtro.sna; do
  if [ ! -f "$shared/$f" ]; then
    echo "compare_builds: SKIP: $shared/$f not found"
    exit 0
  fi
done

work=$(mktemp -d /tmp/cpc_compare_XXXXXX)
[ -n "${CPC_COMPARE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# name|script: screenshots shot_*.png, the sound in sound.wav.
sessions=(
  "fractoid_disk|100 disk A $shared/software/fractoid.dsk
3000 type RUN\"FRACTOID.BIN\\n
6000 screenshot shot_1.png
10000 screenshot shot_2.png
15000 screenshot shot_3.png
15100 quit"
  "backtro_snapshot|100 snapshot $shared/software/backtro.sna
1000 screenshot shot_1.png
4000 screenshot shot_2.png
8000 screenshot shot_3.png
8100 quit"
)

run() {  # run DIR PREFIX... : the program of the last argument in DIR
  local dir=$1; shift
  mkdir -p "$dir/rom" "$dir/set"
  cp -r "$root/data/." "$dir/"
  cp "$shared"/roms/*.rom "$dir/rom/"
  # One render mode for every build: the desktop starts in "normal", the
  # handheld in "fast".
  printf 'cpc_render_mode=1\n' > "$dir/set/default.set"
  (cd "$dir" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CPC_CLOCK=virtual CPC_START_MENU=0 \
     CPC_SCRIPT=script.txt CPC_WAV=sound.wav "$@" > out.txt 2>&1) ||
    { echo "compare_builds: $* failed in $dir:"; cat "$dir/out.txt"; return 1; }
}

# The old-kernel wrapper, built for this run.
cc -O2 -o "$work/old_kernel_run" "$root/tools/old_kernel_run.c"

# run_arm DIR PROGRAM: the ARM program in DIR, under the wrapper if static.
run_arm() {
  if arm-linux-gnueabi-readelf -d "$2" | grep -q 'There is no dynamic section'; then
    run "$1" "$work/old_kernel_run" -strace -D "$1/strace.%d.log" "$2"
  else
    run "$1" qemu-arm -L "$sysroot" "$2"
  fi
}
kind() { arm-linux-gnueabi-readelf -d "$1" | grep -q 'There is no dynamic section' && echo static || echo dynamic; }

status=0
compared=0
strace_logs=()
for session in "${sessions[@]}"; do
  name=${session%%|*}
  script=${session#*|}
  builds=(native)
  for i in "${!arms[@]}"; do builds+=("arm$i"); done
  for build in "${builds[@]}"; do
    mkdir -p "$work/$name/$build"
    printf '%s\n' "$script" > "$work/$name/$build/script.txt"
  done
  start=$(date +%s%N)
  run "$work/$name/native" "$native"
  timing="x86-64 $((($(date +%s%N) - start) / 1000000)) ms"
  for i in "${!arms[@]}"; do
    start=$(date +%s%N)
    run_arm "$work/$name/arm$i" "${arms[$i]}"
    timing+=", $(kind "${arms[$i]}") ARM under qemu $((($(date +%s%N) - start) / 1000000)) ms"
    for log in "$work/$name/arm$i"/strace.*.log; do [ -f "$log" ] && strace_logs+=("$log"); done
  done
  echo "compare_builds: $name: $timing"
  files=$(cd "$work/$name/native" && ls shot_*.png sound.wav)
  for i in "${!arms[@]}"; do
    label="$name/$(kind "${arms[$i]}") ARM"
    for f in $files; do
      if [ ! -s "$work/$name/arm$i/$f" ]; then
        echo "compare_builds: $label/$f: missing from the ARM run"; status=1
      elif cmp -s "$work/$name/native/$f" "$work/$name/arm$i/$f"; then
        echo "compare_builds: $label/$f: identical ($(stat -c %s "$work/$name/native/$f") bytes)"
        compared=$((compared + 1))
      else
        echo "compare_builds: $label/$f: DIFFERS"; status=1
      fi
    done
  done
  [ "$(echo "$files" | grep -c png)" -eq 3 ] || { echo "compare_builds: $name: screenshots missing"; status=1; }
done
echo "compare_builds: $compared files identical"
if [ ${#strace_logs[@]} -gt 0 ]; then
  bash "$root/tools/old_kernel_syscalls.sh" "${strace_logs[@]}" || status=1
fi
[ -n "${CPC_COMPARE_KEEP:-}" ] && echo "compare_builds: runs kept in $work"
exit $status
