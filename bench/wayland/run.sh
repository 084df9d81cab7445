#!/usr/bin/env bash
# Capture in a Wayland session, on the same desktop-like screen as the X11
# benchmarks (drawn through XWayland):
#  1. /screenshot of the remote service, warm, on a 1920 x 1080 Xvfb and in a
#     headless sway with one 1920 x 1080 output (target: Wayland within 1.5 x X11);
#  2. the capture library in process and whole capture processes against grim,
#     on that output and on a second layout not tuned on (a turned 1280 x 720
#     output beside a 1600 x 900 one at scale 2, with the test windows).
#   bench/wayland/run.sh [build-dir] [rounds]
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
rounds=${2:-30}
bench_build "${1:-}" build-wayland kzremote_bench kzlib_wayland_capture_bench kzlib_capture_once
command -v grim >/dev/null || { echo "bench/wayland: grim is missing, no peer figures (scripts/install-deps.sh)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== /screenshot on X11 (Xvfb 1920x1080x24)"
"$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- "$build/bin/kzremote_bench" "$rounds" | tee "$out/x11"
echo "== /screenshot on Wayland (headless sway, one 1920x1080 output, screencopy)"
"$root/scripts/with-sway" --no-scene --output 1920x1080 -- "$build/bin/kzremote_bench" "$rounds" | tee "$out/wayland"
x11=$(awk '$1 == "/screenshot" { print $4 }' "$out/x11")
wayland=$(awk '$1 == "/screenshot" { print $4 }' "$out/wayland")
awk -v x="$x11" -v w="$wayland" 'BEGIN {
  r = w / x; printf "/screenshot warm, median total: Wayland %.1f ms, X11 %.1f ms = %.2f x (target <= 1.5): %s\n",
  w, x, r, r <= 1.5 ? "met" : "MISSED" }'

echo "== capture on Wayland, one 1920x1080 output"
"$root/scripts/with-sway" --no-scene --output 1920x1080 -- \
  "$build/bin/kzlib_wayland_capture_bench" "$build/bin/kzlib_capture_once" "$rounds"
echo "== capture on Wayland, second layout: 1280x720 turned + 1600x900 at scale 2"
"$root/scripts/with-sway" --output 1280x720/90 --output 1600x900@2 -- \
  "$build/bin/kzlib_wayland_capture_bench" "$build/bin/kzlib_capture_once" "$rounds"
