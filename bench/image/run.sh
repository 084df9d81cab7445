#!/usr/bin/env bash
# Builds and runs the PNG comparison with scrot on a 1920 x 1080, depth-24
# Xvfb of its own, with mate-backgrounds' photographs unless PNG_BENCH_PHOTOS
# names others (files separated by colons).
#   bench/image/run.sh [build-dir] [rounds] [folder to keep the PNGs in]
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
command -v scrot >/dev/null || { echo "######## png_vs_scrot: scrot, the peer, is missing: run scripts/install-bench-deps.sh ########" >&2; exit 1; }
if [ -z "${PNG_BENCH_PHOTOS:-}" ]; then
    PNG_BENCH_PHOTOS=$(mate_photographs png_vs_scrot)
    export PNG_BENCH_PHOTOS
fi
bench_build "${1:-}" build-image png_vs_scrot
exec "$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- "$build/bin/png_vs_scrot" "${2:-15}" ${3:+"$3"}
