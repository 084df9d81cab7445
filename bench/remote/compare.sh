#!/usr/bin/env bash
# Both screenshot services against scrot and maim, in one run on a 1920 x 1080
# Xvfb of its own showing a desktop-like screen: a fresh and a warm remote
# service (GET /screenshot with curl), the automatic service's cycle, PNG
# sizes for the same pixels, and 16 clients at once. The peers are Debian
# packages installed here when missing (they are not project dependencies).
#   bench/remote/compare.sh [build-dir] [rounds]
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
rounds=${2:-20}
missing=()
for tool in scrot maim curl imagemagick; do
  dpkg-query -W -f='${Status}' "$tool" 2>/dev/null | grep -q 'install ok installed' || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
bench_build "${1:-}" build kzsvc kzreg desktop_scene_run auto_cycle_bench
work=$(mktemp -d "${TMPDIR:-/tmp}/glasspane-compare.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
"$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- \
  "$build/bin/desktop_scene_run" python3 "$root/bench/remote/compare.py" "$build" "$work" "$rounds"
