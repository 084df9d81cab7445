#!/usr/bin/env bash
# A warm /screenshot series (BMP and PNG, one connection kept while the
# service keeps it) against each build's remote service in the same rounds,
# on a 1920 x 1080 Xvfb of its own showing a desktop-like screen.
#   bench/remote/series.sh [build-dir] [rounds] [pictures-per-series] [NAME=OTHER_BUILD_DIR...]
# A build may be followed by service settings (numbers) for its runs, e.g.
# an earlier version built in another worktree and this one without the
# unsent low-water mark:
#   bench/remote/series.sh build 7 20 old=../old/build nolowat=build,UnsentLowWater=0
set -eu
. "$(dirname "$0")/../../scripts/bench-common.sh"
rounds=${2:-7}
requests=${3:-20}
bench_build "${1:-}" build kzsvc kzreg desktop_scene_run
shift $(($# < 3 ? $# : 3))
for other in "$@"; do
  dir=${other#*=}
  dir=${dir%%,*}
  [ -x "$dir/bin/kzsvc" ] || { echo "series: no kzsvc in $dir/bin" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/glasspane-series.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
"$root/scripts/with-xvfb" --screen 1920x1080 --depth 24 -- \
  "$build/bin/desktop_scene_run" python3 "$root/bench/remote/series.py" "$work" "$rounds" "$requests" \
  "ours=$build" "$@"
