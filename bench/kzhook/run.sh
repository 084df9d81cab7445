#!/usr/bin/env bash
# Builds and runs the snapshot benchmark on a 1920 x 1080, depth-24 Xvfb of its own.
#   bench/kzhook/run.sh [build-dir] [rounds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-kzint}
rounds=${2:-20}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target kzhook_snapshot_bench -- -j2 >/dev/null
exec "$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- "$build/bin/kzhook_snapshot_bench" "$rounds"
