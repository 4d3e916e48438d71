#!/usr/bin/env bash
# Installs what is needed, builds the emulator and starts it from run/, a run
# directory made from data/. ROM files are taken from rom/ of an existing run
# directory, or from ../shared/roms when that is present. Arguments go to the
# program (`bash tools/run.sh game.dsk`); file names are taken relative to the
# directory this script was started from.
set -euo pipefail
args=()
options_ended=0
for arg in "$@"; do
  if [ "$options_ended" = 0 ] && [ "$arg" = "--" ]; then options_ended=1; args+=("$arg"); continue; fi
  case "$arg" in
    /*) args+=("$arg") ;;
    -?*) if [ "$options_ended" = 1 ]; then args+=("$PWD/$arg"); else args+=("$arg"); fi ;;
    "") args+=("$arg") ;;
    *) args+=("$PWD/$arg") ;;
  esac
done
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target cpc
mkdir -p run
cp -rn data/. run/
if [ -d ../shared/roms ]; then cp -n ../shared/roms/*.rom run/rom/ 2>/dev/null || true; fi
cd run
exec ../build/cpc ${args[@]+"${args[@]}"}
