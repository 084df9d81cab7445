#!/bin/bash
# Builds the HTTP request-path fuzz target with clang (libFuzzer, ASan, UBSan)
# through CMake (GLASSPANE_FUZZ, in a build folder of its own) and runs it for
# a bounded time.
#
#   cmlib/sockets/fuzz/fuzz-sockets.sh [SECONDS] [BUILD_DIR]
#
# New interesting inputs land in BUILD_DIR/sockets-corpus; crashes in the
# current folder as crash-*. Copy the inputs worth keeping into
# cmlib/sockets/fuzz/corpus, which the unit test cmlib_sockets_fuzz_corpus_test
# replays (and the fuzz build's smoke test runs over).
set -euo pipefail

seconds=${1:-600}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
build=${2:-$repo/build-fuzz}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DGLASSPANE_FUZZ=ON -DGLASSPANE_GUI=OFF >/dev/null
cmake --build "$build" --target cmlib_sockets_request_fuzz
mkdir -p "$build/sockets-corpus"
# -max_len: the longest committed seed is whole (a header may take 16 KiB).
exec "$build/bin/cmlib_sockets_request_fuzz" -max_len=20000 -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -print_final_stats=1 -dict="$here/http.dict" "$build/sockets-corpus" "$here/corpus"
