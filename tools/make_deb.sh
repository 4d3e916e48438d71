#!/usr/bin/env bash
# Builds the Debian package of the desktop program,
#
#   dist/cpc-emulator_<version>_<architecture>.deb
#
# with CPack (cmake/install.cmake): the tree of `cmake --install` under /usr,
# its dependencies from the shared libraries the program links
# (dpkg-shlibdeps). Install it with `sudo apt install ./dist/cpc-emulator_*.deb`
# and remove it with `sudo apt remove cpc-emulator`; tools/deb_check.sh checks
# it.
#
#   tools/make_deb.sh
#
# Environment: JOBS (parallel jobs, default: the processor count),
# CPC_DEB_BUILD (an existing Release build directory to package, such as
# build; default: a build of the program alone in build-deb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=${JOBS:-$(nproc)}
if [ -n "${CPC_DEB_BUILD:-}" ]; then
  build=$CPC_DEB_BUILD
else
  build=build-deb
  # Only what the package holds is built: no tests, no benchmarks.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCPC_BUILD_BENCH=OFF \
        -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
fi
cmake --build "$build" -j"$jobs" --target cpc man_page
rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B "$PWD/cpack" >/dev/null)
mkdir -p dist
deb=$(ls "$build"/cpack/cpc-emulator_*.deb)
rm -f dist/cpc-emulator_*.deb
mv "$deb" dist/
echo "make_deb: dist/$(basename "$deb") ($(stat -c %s "dist/$(basename "$deb")") bytes)"
