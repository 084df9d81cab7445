#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the compilation
# database a build folder exports; exits 1 when it finds something.
#
#   tidy.sh [BUILD_DIR] [--all | REGEX]
#
# Without a REGEX it checks the sources CI checks: the platform layer and the
# common library without their tests (the code every program runs on; about
# 4 minutes on 2 cores). --all checks every source of the tree (far longer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
filter=${2:-"^$root/(platform|cmlib)/(?!(.*/)?(tests|fuzz)/).*\\.cpp\$"}
[ "$filter" = --all ] && filter="^$root/.*\\.cpp\$"
command -v run-clang-tidy >/dev/null || { echo "tidy: clang-tidy is missing (apt-get install clang-tidy)" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json: configure the build first" >&2; exit 2; }
# Generated sources (icon tables) must exist before their users are read.
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "$filter" >"$build/tidy.log" 2>&1 && status=0 || status=$?
grep -E '(warning|error):' "$build/tidy.log" | grep -v '^[0-9]* warnings generated' | sort -u || true
[ "$status" -eq 0 ] && echo "tidy: clean" || echo "tidy: findings above (the whole output: $build/tidy.log)"
exit "$status"
