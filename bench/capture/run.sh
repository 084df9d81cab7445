#!/usr/bin/env bash
# Builds and runs the capture benchmark on a 1920 x 1080, depth-24 Xvfb of its own.
#   bench/capture/run.sh [build-dir] [rounds]
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
rounds=${2:-50}
bench_build "${1:-}" build-kzlib kzlib_capture_bench kzlib_capture_once
exec "$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- \
  "$build/bin/kzlib_capture_bench" "$build/bin/kzlib_capture_once" "$rounds"
