#!/usr/bin/env bash
# Builds and runs the JPEG quality benchmark (still pictures, bytes at equal
# PSNR against ffmpeg's MJPEG across qualities) on a 1920 x 1080 Xvfb of its
# own, with three of mate-backgrounds' photographs unless JPEG_BENCH_PHOTOS
# names others.
#   bench/stream/run-quality.sh [build-dir] [--no-cpu] [quality...]   (default: 30 50 75 90)
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
command -v ffmpeg >/dev/null || { echo "######## jpeg quality bench: ffmpeg, the peer, is missing: run scripts/install-bench-deps.sh ########" >&2; exit 1; }
if [ -z "${JPEG_BENCH_PHOTOS:-}" ]; then
  JPEG_BENCH_PHOTOS=$(mate_photographs "jpeg quality bench" Dune.jpg RainDrops.jpg Storm.jpg)
  export JPEG_BENCH_PHOTOS
fi
bench_build "${1:-}" build-stream jpeg_quality_bench
shift $(( $# > 0 ? 1 : 0 ))
exec "$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- "$build/bin/jpeg_quality_bench" "$@"
