#!/usr/bin/env bash
# Runs the same scripted sessions with the x86-64 build and the ARM (armel)
# build of the program, the ARM one through qemu-arm, and compares every
# screenshot and the captured sound byte for byte: a disk loading and running
# a program, and a snapshot of a demo that rewrites the CRTC all frame long.
#
#   tools/compare_builds.sh [NATIVE_CPC [ARM_CPC [SYSROOT]]]
#
# Defaults: build/cpc, build-arm/cpc, build-arm-sysroot. Needs the ROMs and
# software of ../shared; without them it says so and exits 0.
# CPC_COMPARE_KEEP=1 keeps the run directories (named at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
native=$(realpath "${1:-build/cpc}")
arm=$(realpath "${2:-build-arm/cpc}")
sysroot=$(realpath "${3:-build-arm-sysroot}")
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
  (cd "$dir" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CPC_CLOCK=virtual CPC_START_MENU=0 \
     CPC_SCRIPT=script.txt CPC_WAV=sound.wav "$@" > out.txt 2>&1) ||
    { echo "compare_builds: $* failed in $dir:"; cat "$dir/out.txt"; return 1; }
}

status=0
compared=0
for session in "${sessions[@]}"; do
  name=${session%%|*}
  script=${session#*|}
  for build in native arm; do
    mkdir -p "$work/$name/$build"
    printf '%s\n' "$script" > "$work/$name/$build/script.txt"
  done
  start=$(date +%s%N)
  run "$work/$name/native" "$native"
  middle=$(date +%s%N)
  run "$work/$name/arm" qemu-arm -L "$sysroot" "$arm"
  end=$(date +%s%N)
  echo "compare_builds: $name: x86-64 $(((middle - start) / 1000000)) ms," \
       "ARM under qemu $(((end - middle) / 1000000)) ms"
  files=$(cd "$work/$name/native" && ls shot_*.png sound.wav)
  for f in $files; do
    if [ ! -s "$work/$name/arm/$f" ]; then
      echo "compare_builds: $name/$f: missing from the ARM run"; status=1
    elif cmp -s "$work/$name/native/$f" "$work/$name/arm/$f"; then
      echo "compare_builds: $name/$f: identical ($(stat -c %s "$work/$name/native/$f") bytes)"
      compared=$((compared + 1))
    else
      echo "compare_builds: $name/$f: DIFFERS"; status=1
    fi
  done
  [ "$(echo "$files" | grep -c png)" -eq 3 ] || { echo "compare_builds: $name: screenshots missing"; status=1; }
done
echo "compare_builds: $compared files identical"
[ -n "${CPC_COMPARE_KEEP:-}" ] && echo "compare_builds: runs kept in $work"
exit $status
