#!/usr/bin/env bash
# Installs the Debian packages the emulator, its tests and benchmarks need
# (only those that are missing); the last line: the Debian package's
# dependencies (dpkg-shlibdeps), the manual page's check, and the desktop's
# tools that the install tests open a file with.
set -euo pipefail
packages=(cmake make g++ clang pkg-config
          libsdl1.2-dev libsdl-image1.2-dev libpng-dev zlib1g-dev libminizip-dev
          libgtest-dev libbenchmark-dev libz80ex-dev xfonts-base zip gzip valgrind
          libx11-dev xvfb
          dpkg-dev groff-base desktop-file-utils shared-mime-info libglib2.0-bin)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
