#!/usr/bin/env bash
# Runs the floods of attack.py against a real remote screenshot service on a
# 1920 x 1080 Xvfb of its own and prints what held; exit status 1 when
# something did not.
#   bench/remote/attack.sh [build-dir]
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
bench_build "${1:-}" build kzsvc kzreg
work=$(mktemp -d "${TMPDIR:-/tmp}/glasspane-attack.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
"$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- python3 "$root/bench/remote/attack.py" "$build" "$work"
