#!/usr/bin/env bash
# Builds and runs the stream benchmark on a 1920 x 1080, depth-24 Xvfb of its own.
#   bench/stream/run.sh [build-dir] [seconds] [quality] [rounds]
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
command -v ffmpeg >/dev/null || { echo "######## stream bench: ffmpeg, the peer, is missing: run scripts/install-bench-deps.sh ########" >&2; exit 1; }
bench_build "${1:-}" build-stream stream_bench kzsvc kzreg
exec "$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- "$build/bin/stream_bench" "$build/bin" "${2:-6}" "${3:-75}" "${4:-3}"
