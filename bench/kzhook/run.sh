#!/usr/bin/env bash
# Builds and runs the snapshot benchmark on a 1920 x 1080, depth-24 Xvfb of its own.
#   bench/kzhook/run.sh [build-dir] [rounds]
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
rounds=${2:-20}
bench_build "${1:-}" build-kzint kzhook_snapshot_bench
exec "$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- "$build/bin/kzhook_snapshot_bench" "$rounds"
