#!/usr/bin/env bash
# Installs what only the benchmarks need: nginx and wrk for bench/sockets,
# pugixml and tinyxml2 for bench/qon (run cmake again afterwards so that
# qon_bench is configured), hyperfine, scrot and maim for bench/actions,
# mate-backgrounds for its photographs (bench/image, bench/stream's JPEG
# quality benchmark) and sway's wallpapers for a scene of the latter.
# Only the nginx binary is used, with a configuration of the benchmark's own;
# whatever the package starts is left as the package's scripts leave it.
set -euo pipefail
. "$(dirname "$0")/apt-packages.sh"
install_missing_packages nginx-light wrk libpugixml-dev libtinyxml2-dev hyperfine scrot maim mate-backgrounds \
  sway-backgrounds
echo "install-bench-deps: all packages present"
