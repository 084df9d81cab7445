#!/usr/bin/env bash
# Builds the libFuzzer target over QONreadBuffer with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs it.
#   qon/fuzz/run.sh [seconds] [extra libFuzzer arguments...]
# New interesting inputs land in $QON_FUZZ_WORK (default build-qon-fuzz/corpus);
# the committed regression corpus qon/fuzz/corpus seeds every run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-600}
shift || true
out=${QON_FUZZ_OUT:-$root/build-qon-fuzz}
work=${QON_FUZZ_WORK:-$out/corpus}
mkdir -p "$out" "$work" "$out/artifacts"

sources=$(sed -n '/set(QON_SOURCES/,/)/p' "$here/../CMakeLists.txt" | tr -d '()' | tr ' ' '\n' | grep '\.cpp$')
objs=()
for s in $sources; do
  o="$out/$(basename "$s" .cpp).o"
  if [ ! -f "$o" ] || [ "$here/../$s" -nt "$o" ] || [ -n "$(find "$here/.." -maxdepth 1 -name '*.h' -newer "$o")" ]; then
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
      -I"$root" -c "$here/../$s" -o "$o"
  fi
  objs+=("$o")
done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$here/read_buffer_fuzz.cpp" "${objs[@]}" -o "$out/qon_read_buffer_fuzz" \
  -lcurl -lcrypto -lz -luuid -lexpat

cd "$out"
exec ./qon_read_buffer_fuzz -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" "$@" "$work" "$here/corpus"
