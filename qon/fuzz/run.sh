#!/usr/bin/env bash
# Builds a reader's fuzz target with clang (libFuzzer, ASan, UBSan) through
# CMake (GLASSPANE_FUZZ, in a build folder of its own) and runs it for a
# bounded time: QONreadBuffer by default, the XML readers with
# QON_FUZZ_TARGET=xml_read.
#   qon/fuzz/run.sh [seconds] [extra libFuzzer arguments...]
# New interesting inputs land in $QON_FUZZ_WORK (default
# build-fuzz/qon-<target>-corpus); the committed corpus seeds every run and is
# only read.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-600}
shift || true
target=${QON_FUZZ_TARGET:-read_buffer}
build=${QON_FUZZ_BUILD:-$root/build-fuzz}
if [ "$target" = read_buffer ]; then corpus="$here/corpus"; else corpus="$here/${target}_corpus"; fi
work=${QON_FUZZ_WORK:-$build/qon-$target-corpus}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DGLASSPANE_FUZZ=ON -DGLASSPANE_GUI=OFF >/dev/null
cmake --build "$build" --target "qon_${target}_fuzz"
mkdir -p "$work" "$build/artifacts"
# -max_len: the longest committed seed (57 KB) is whole; the configure fails
# on a longer one.
exec "$build/bin/qon_${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -artifact_prefix="$build/artifacts/" "$@" "$work" "$corpus"
