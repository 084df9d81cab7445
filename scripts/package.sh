#!/usr/bin/env bash
# Builds what an installation holds and makes the Debian package of it,
# glasspane_<version>-<revision>_<arch>.deb in the build folder, which installs below /usr:
#   sudo apt install ./build/glasspane_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${GLASSPANE_BUILD_DIR:-$root/build}"

bash scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/glasspane-ccache}
echo "package: building in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target glasspane_installable -j "$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls -t "$build"/glasspane_*.deb | head -n1)
echo "package: $deb"
echo "Install it with:  sudo apt install $deb"
