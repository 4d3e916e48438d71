#!/usr/bin/env bash
# Makes the README's pictures in docs/: screenshots that the program itself
# takes (the script command "screenshot", 320x240 PNG) in scripted headless
# runs on the virtual clock, so the same build gives the same pictures.
#
#   bash tools/readme_pictures.sh [BUILD_DIR]     (default: build)
#
# Needs the ROMs in ../shared/roms and the software in ../shared/software;
# builds BUILD_DIR/cpc when it is missing. Works in a temporary run directory
# made from data/, which it removes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
shared=$root/../shared
for need in roms/cpc6128.rom roms/amsdos.rom software/fractoid.dsk software/ghosts_n_goblins.sna; do
  [ -f "$shared/$need" ] || { echo "readme_pictures: $shared/$need not found" >&2; exit 1; }
done
if [ ! -x "$build/cpc" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target cpc
fi
cpc=$(cd "$build" && pwd)/cpc

run=$(mktemp -d /tmp/cpc_pictures_XXXXXX)
trap 'rm -rf "$run"' EXIT
cp -r data/. "$run/"
cp "$shared"/roms/*.rom "$run/rom/"
for disk in fractoid.dsk sphere.dsk foursome.dsk debris.dsk crtc.dsk 6128sp_1.dsk; do
  cp "$shared/software/$disk" "$run/disk/"
done
mkdir -p "$root/docs"

# One headless run in the run directory: the script on stdin, then the
# program's arguments.
play() {
  cat > "$run/script.txt"
  (cd "$run" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CPC_CLOCK=virtual CPC_SCRIPT=script.txt "$cpc" "$@")
}

# The demo from its disk, with a save slot (its thumbnail shows in the file
# manager) and a comment, as a user would leave them.
play disk/fractoid.dsk <<'SCRIPT'
15000 save 0
15100 quit
SCRIPT
printf 'Osmium Path, a demo\n' > "$run/txt/fractoid.txt"

# The main menu at start, then the file manager of "Load Disk A" on the demo.
play <<SCRIPT
2000 screenshot $root/docs/main_menu.png
2100 tap DOWN
2400 tap B
2900 tap DOWN
3200 tap DOWN
3500 tap DOWN
3800 tap DOWN
4100 tap DOWN
4500 screenshot $root/docs/file_manager.png
4600 quit
SCRIPT

# A game in play (its title screen waits for S), then the virtual keyboard
# over it (START).
play "$shared/software/ghosts_n_goblins.sna" <<SCRIPT
3000 type s
12000 screenshot $root/docs/game.png
12100 tap START
13000 screenshot $root/docs/virtual_keyboard.png
13100 quit
SCRIPT

ls -l docs/*.png
