#!/usr/bin/env bash
# The X11 measurements of run.sh on the display in $DISPLAY: measure.sh BUILD ROUNDS
set -eu
build=$1 rounds=$2
. "$(dirname "$0")/common.sh"

echo "--- the command: libraries it loads"
echo "kzint: $(ldd "$bin/kzint" | wc -l) ($(ldd "$bin/kzint" | grep -c Qt) of Qt)"
echo "its Qt part, loaded only for roles with windows: $(ldd "$bin/libkzint_gui.so" | wc -l)"

echo "--- no tray instance: the command writes the screen's PNG itself (whole process)"
peers=()
have scrot && peers+=("scrot -o $work/peer.scrot.png")
have maim && peers+=("maim $work/peer.maim.png")
measure_direct "${peers[@]}"
if have hyperfine; then
  echo "--- a Qt program's start, for comparison (kzint /kill with nothing to stop loads the Qt part)"
  hyperfine -N -i --warmup 2 --runs 10 "$bin/kzint /kill" 2>&1 | grep -E 'Time \(mean' || true
fi

echo "--- a tray instance runs: the command hands the action over"
measure_handover
