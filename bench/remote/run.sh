#!/usr/bin/env bash
# Builds and runs the remote screenshot benchmark on a 1920 x 1080, depth-24 Xvfb of its own.
#   bench/remote/run.sh [build-dir] [rounds]
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
rounds=${2:-30}
bench_build "${1:-}" build-remote kzremote_bench
exec "$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- "$build/bin/kzremote_bench" "$rounds"
