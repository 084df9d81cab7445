#!/usr/bin/env bash
# Builds a libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it: QONreadBuffer by default, the XML
# readers with QON_FUZZ_TARGET=xml_read.
#   qon/fuzz/run.sh [seconds] [extra libFuzzer arguments...]
# New interesting inputs land in $QON_FUZZ_WORK (default build-qon-fuzz/corpus);
# the committed regression corpus qon/fuzz/corpus seeds every run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-600}
shift || true
target=${QON_FUZZ_TARGET:-read_buffer}
out=${QON_FUZZ_OUT:-$root/build-qon-fuzz}
if [ "$target" = read_buffer ]; then
  corpus="$here/corpus"
  work=${QON_FUZZ_WORK:-$out/corpus}
else
  corpus="$here/${target}_corpus"
  work=${QON_FUZZ_WORK:-$out/${target}_corpus}
fi
mkdir -p "$corpus"
mkdir -p "$out" "$work" "$out/artifacts"

sources=$(sed -n '/set(QON_SOURCES/,/)/p' "$here/../CMakeLists.txt" | tr -d '()' | tr ' ' '\n' | grep '\.cpp$')
objs=()
for s in $sources; do
  o="$out/$(basename "$s" .cpp).o"
  if [ ! -f "$o" ] || [ "$here/../$s" -nt "$o" ] || [ -n "$(find "$here/.." -name '*.h' -newer "$o")" ]; then
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
      -I"$root" -c "$here/../$s" -o "$o"
  fi
  objs+=("$o")
done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$here/${target}_fuzz.cpp" "${objs[@]}" -o "$out/qon_${target}_fuzz" \
  -lcurl -lcrypto -lz -luuid -lexpat

cd "$out"
exec "./qon_${target}_fuzz" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" "$@" "$work" "$corpus"
