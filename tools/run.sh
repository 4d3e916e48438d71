#!/usr/bin/env bash
# Installs what is needed, builds the emulator and starts it from run/, a run
# directory made from data/. ROM files are taken from rom/ of an existing run
# directory, or from ../shared/roms when that is present.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target cpc
mkdir -p run
cp -rn data/. run/
if [ -d ../shared/roms ]; then cp -n ../shared/roms/*.rom run/rom/ 2>/dev/null || true; fi
cd run
exec ../build/cpc
