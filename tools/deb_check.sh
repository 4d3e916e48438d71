#!/usr/bin/env bash
# Checks the Debian package that tools/make_deb.sh made, as far as it can be
# checked without installing it into this system:
#   - its files are exactly those of tools/deb_files.txt;
#   - its control fields: the name, the version the program has
#     (host/version.h), the architecture, and dependencies on the shared
#     libraries it links, each a package this system has (so Debian's
#     archive has it);
#   - unpacked into a scratch root (dpkg -x), the program runs from there for
#     a user whose home has nothing yet: it starts, finds its data, makes the
#     user's directories and stops with the missing-ROM message naming them
#     (the package's own rom/ among them); with the ROMs in the user's
#     ~/.local/share/cpc/rom it reaches BASIC and exits on the script's quit;
#     "--version" prints the package's version;
#   - the manual page formats without a warning, and the desktop entry is
#     valid (desktop-file-validate, when installed).
#
#   tools/deb_check.sh [DEB]     (default: dist/cpc-emulator_*.deb)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
deb=$(realpath "${1:-$(ls dist/cpc-emulator_*.deb | tail -1)}")
work=$(mktemp -d /tmp/cpc_deb_XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "deb_check: $*"; status=1; }

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' | sort > "$work/files.txt"
diff -u tools/deb_files.txt "$work/files.txt" > "$work/files.diff" ||
  fail "the files differ from tools/deb_files.txt (- expected, + in the package):"$'\n'"$(cat "$work/files.diff")"

version=$(sed -n 's/.*PROGRAM_VERSION\[\] = "\([^"]*\)".*/\1/p' host/version.h)
[ "$(dpkg-deb -f "$deb" Package)" = cpc-emulator ] || fail "Package is not cpc-emulator"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is not this system's"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl1.2debian libsdl-image1.2 libpng16-16 zlib1g libminizip1 libstdc++6; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends lacks $library: $depends"
done
for package in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
  dpkg -s "$package" >/dev/null 2>&1 || fail "the dependency $package is no package of this system"
done

dpkg -x "$deb" "$work/root"
program=$work/root/usr/bin/cpc
home=$work/home
mkdir -p "$home"
run() {  # run SCRIPT: the unpacked program for the user of $home, from there, headless; its status
  printf '%s\n' "$1" > "$work/script.txt"
  local rc=0
  (cd "$home" && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" SDL_VIDEODRIVER=dummy \
     SDL_AUDIODRIVER=dummy CPC_CLOCK=virtual CPC_START_MENU=0 CPC_SCRIPT="$work/script.txt" \
     "$program" > "$work/out.txt" 2>&1) || rc=$?
  return $rc
}

[ "$("$program" --version)" = "cpc $version" ] || fail "--version says '$("$program" --version)', not 'cpc $version'"

rc=0
run "100 quit" || rc=$?
message="ERROR: Cannot open the system ROM file cpc6128.rom in the directories $home/.local/share/cpc/rom, $work/root/usr/share/cpc/rom and /usr/share/cpc/rom."
[ $rc -eq 1 ] || fail "without ROMs: status $rc, not 1: $(cat "$work/out.txt")"
grep -qxF "$message" "$work/out.txt" || fail "without ROMs: no '$message' in: $(cat "$work/out.txt")"
for dir in .config/cpc/set .config/cpc/kbd .config/cpc/joy .local/share/cpc/save .local/share/cpc/rom; do
  [ -d "$home/$dir" ] || fail "the user's directory ~/$dir was not made"
done

if [ -f ../shared/roms/cpc6128.rom ]; then
  cp ../shared/roms/*.rom "$home/.local/share/cpc/rom/"
  rc=0
  run $'3000 screentext '"$work"$'/screen.txt\n3100 save 0\n3200 quit' || rc=$?
  [ $rc -eq 0 ] || fail "with ROMs: status $rc: $(cat "$work/out.txt")"
  grep -q '^Ready' "$work/screen.txt" 2>/dev/null || fail "with ROMs: BASIC's Ready is not on the screen"
  [ -f "$home/.local/share/cpc/save/sav_default_0.snz" ] || fail "with ROMs: the save slot is not in ~/.local/share/cpc/save"
else
  echo "deb_check: ../shared/roms not found: the start with ROMs is not checked"
fi

zcat "$work/root/usr/share/man/man6/cpc.6.gz" | groff -man -Tutf8 -ww -z 2> "$work/man.txt" || fail "groff failed on the manual page"
[ ! -s "$work/man.txt" ] || fail "the manual page has warnings: $(cat "$work/man.txt")"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/root/usr/share/applications/cpc.desktop" || fail "the desktop entry is not valid"
fi

[ $status -eq 0 ] && echo "deb_check: $(basename "$deb") is good ($(wc -l < "$work/files.txt") files)"
exit $status
