#!/usr/bin/env bash
# The live stream in a Wayland session: the remote service's CPU (whole
# process, its busiest thread) and the compositor's on a still screen (target:
# under 1 % of a core, no frame) and while a native window animates, with the
# frames a second sent; on one 1920 x 1080 output and on one 2560 x 1440
# output not tuned on. Given the bin folder of another build (for instance
# main's), runs it on the same sessions' settings for comparison.
#   bench/wayland/stream.sh [build-dir] [other-bin-dir] [still-seconds] [moving-seconds]
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
bench_build "${1:-}" build-wayland wayland_stream_bench kzsvc kzreg
other=${2:-}
for tool in foot swaymsg; do
  command -v "$tool" >/dev/null || { echo "######## stream bench: $tool is missing (scripts/install-deps.sh) ########" >&2; exit 1; }
done
status=0
for size in 1920x1080 2560x1440; do
  for bin in "$build/bin" ${other:+"$other"}; do
    echo "== $size: $bin"
    "$root/scripts/with-sway" --no-scene --output "$size" -- \
      "$build/bin/wayland_stream_bench" "$bin" "${3:-20}" "${4:-10}" 15 || status=1
  done
done
exit $status
