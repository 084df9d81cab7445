#!/usr/bin/env bash
# Builds and runs the capture benchmark on a 1920 x 1080, depth-24 Xvfb of its own.
#   bench/capture/run.sh [build-dir] [rounds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-kzlib}
rounds=${2:-50}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target kzlib_capture_bench kzlib_capture_once -- -j2 >/dev/null
exec "$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- \
  "$build/bin/kzlib_capture_bench" "$build/bin/kzlib_capture_once" "$rounds"
