#!/usr/bin/env bash
# Checks the SD-card package that tools/handheld_package.sh made, as the
# person with the console would use it: unpacks dist/cpc-handheld.zip into a
# fresh folder, checks its files, starts the packaged program under
# tools/old_kernel_run.c (the console's 2.6.24 kernel as far as it matters)
# with the empty rom/ (it must stop with the missing-ROM message and status
# 1), then with the ROMs of ../shared (it must reach BASIC), and checks that
# cpc.gpe starts the program from its own folder wherever it is called from.
#
#   tools/handheld_package_check.sh [ZIP]     (default: dist/cpc-handheld.zip)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
zip=$(realpath "${1:-dist/cpc-handheld.zip}")
work=$(mktemp -d /tmp/cpc_package_XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "handheld_package_check: $*"; status=1; }

(cd "$work" && unzip -q "$zip")
dir=$work/cpc-handheld
for f in cpc cpc.gpe help.txt background.png splash.png graphics/default rom/README.txt disk snap save set; do
  [ -e "$dir/$f" ] || fail "$f missing from the package"
done
[ -x "$dir/cpc" ] && [ -x "$dir/cpc.gpe" ] || fail "cpc or cpc.gpe is not executable"
[ "$(ls -A "$dir/rom")" = "README.txt" ] || fail "rom/ holds more than its note: $(ls -A "$dir/rom" | tr '\n' ' ')"
arm-linux-gnueabi-readelf -d "$dir/cpc" | grep -q 'There is no dynamic section' || fail "the packaged cpc is not static"
[ -z "$(arm-linux-gnueabi-nm "$dir/cpc" 2>/dev/null)" ] || fail "the packaged cpc is not stripped"

cc -O2 -o "$work/old_kernel_run" "$root/tools/old_kernel_run.c"
run() {  # run SCRIPT: the packaged program in its folder, headless; its status
  printf '%s\n' "$1" > "$dir/script.txt"
  local rc=0
  (cd "$dir" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CPC_CLOCK=virtual CPC_START_MENU=0 \
     CPC_SCRIPT=script.txt "$work/old_kernel_run" ./cpc > "$work/out.txt" 2>&1) || rc=$?
  return $rc
}

rc=0
run "100 quit" || rc=$?
message="ERROR: Cannot open the system ROM file cpc6128.rom in the directory ./rom."
[ $rc -eq 1 ] || fail "without ROMs: status $rc, not 1"
grep -qxF "$message" "$work/out.txt" || fail "without ROMs: no '$message' in: $(cat "$work/out.txt")"

if [ -f ../shared/roms/cpc6128.rom ]; then
  cp ../shared/roms/*.rom "$dir/rom/"
  rc=0
  run $'3000 screentext screen.txt\n3100 quit' || rc=$?
  [ $rc -eq 0 ] || fail "with ROMs: status $rc: $(cat "$work/out.txt")"
  grep -q '^Ready' "$dir/screen.txt" 2>/dev/null || fail "with ROMs: BASIC's Ready is not on the screen"
else
  echo "handheld_package_check: ../shared/roms not found: the start with ROMs is not checked"
fi

# cpc.gpe from elsewhere, with a stand-in program that tells where it runs.
mkdir -p "$work/gpe"
cp "$dir/cpc.gpe" "$work/gpe/"
printf '#!/bin/sh\necho "$PWD $*"\n' > "$work/gpe/cpc"
chmod +x "$work/gpe/cpc"
got=$(cd / && sh "$work/gpe/cpc.gpe" one two)
[ "$got" = "$work/gpe one two" ] || fail "cpc.gpe ran the program as '$got', not in its folder"

[ $status -eq 0 ] && echo "handheld_package_check: $zip: files, start without and with ROMs, start script: all right"
exit $status
