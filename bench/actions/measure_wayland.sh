#!/usr/bin/env bash
# The Wayland measurements of run.sh, in the headless sway session in which
# it runs: measure_wayland.sh BUILD ROUNDS
set -eu
build=$1 rounds=$2
if [ -n "${GLASSPANE_WAYLAND_UNAVAILABLE:-}" ]; then
  echo "######## NO SWAY SESSION: $GLASSPANE_WAYLAND_UNAVAILABLE; the comparison with grim is left out ########"
  exit 0
fi
. "$(dirname "$0")/common.sh"

echo "--- no tray instance: the command writes the desktop's PNG itself, against grim (whole process)"
have grim || echo "######## MISSING: grim; the comparison with it is left out ########"
peers=()
have grim && peers+=("grim $work/peer.grim.png")
measure_direct "${peers[@]}"

echo "--- a tray instance runs: the command hands the action over"
measure_handover
