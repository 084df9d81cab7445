#!/usr/bin/env bash
# kzint's capture actions as a key binding runs them, on Xvfb screens of their
# own showing the benchmarks' desktop scene: 1920 x 1080 (the figures the
# README quotes) and 2560 x 1440 (a second input the code was not tuned on).
#   bench/actions/run.sh [build-dir] [rounds]
# Whole process (hyperfine) and in-process (kzint_actions_bench) figures of
# the command that hands its action to a running tray instance, and of the
# capture it does itself when none runs, against scrot and maim writing the
# same screen (X11, under Xvfb), and of the command writing the desktop
# against grim in a headless sway session (the compositor's screen-copy
# source; sway's scene: a background and two windows) at the same two sizes.
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
rounds=${2:-30}
missing=""
for tool in hyperfine scrot maim; do
  command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "######## MISSING:$missing (scripts/install-bench-deps.sh installs them); those figures are left out ########" >&2
fi
bench_build "${1:-}" build-kzint kzint kzreg desktop_scene_run kzint_actions_bench
for screen in 1920x1080 2560x1440; do
  echo "=== X11: Xvfb $screen, depth 24"
  "$root/scripts/with-xvfb" --screen "$screen" --depth 24 -- \
    "$build/bin/desktop_scene_run" bash "$root/bench/actions/measure.sh" "$build" "$rounds"
done
for screen in 1920x1080 2560x1440; do
  echo "=== Wayland: headless sway $screen"
  "$root/scripts/with-sway" --output "$screen" -- bash "$root/bench/actions/measure_wayland.sh" "$build" "$rounds"
done
