#!/usr/bin/env bash
# Runs the floods of attack.py against a real remote screenshot service on a
# 1920 x 1080 Xvfb of its own and prints what held; exit status 1 when
# something did not.
#   bench/remote/attack.sh [build-dir]
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
bench_build "${1:-}" build kzsvc kzreg
# The TLS scanner is only needed here.
if ! command -v testssl >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends testssl.sh >/dev/null || echo "attack: testssl.sh not installed, TLS scan skipped"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/glasspane-attack.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
"$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- python3 "$root/bench/remote/attack.py" "$build" "$work"
