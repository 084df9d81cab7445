#!/bin/bash
# Builds the HTTP request-path fuzz target with clang (libFuzzer, ASan, UBSan),
# apart from the g++ build, and runs it for a bounded time.
#
#   cmlib/sockets/fuzz/fuzz-sockets.sh [SECONDS] [WORK_DIR]
#
# New interesting inputs land in WORK_DIR/corpus; crashes in WORK_DIR as
# crash-*. Copy the inputs worth keeping into cmlib/sockets/fuzz/corpus, which
# the unit test cmlib_sockets_fuzz_corpus_test replays.
set -euo pipefail

seconds=${1:-600}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
work=${2:-$repo/build-sockets-fuzz}
mkdir -p "$work/corpus" "$work/obj"

sources=(
  "$here/request_fuzz.cpp" "$here/request_harness.cpp"
  "$repo/cmlib/sockets/tests/test_support.cpp"
  "$repo/cmlib/sockets/socket_error.cpp" "$repo/cmlib/sockets/transfer.cpp" "$repo/cmlib/sockets/http_protocol.cpp"
  "$repo/cmlib/sockets/connection.cpp" "$repo/cmlib/sockets/waiting_room.cpp" "$repo/cmlib/sockets/shortage_report.cpp"
  "$repo/cmlib/thread/lite_thread.cpp" "$repo/cmlib/thread/text.cpp"
  "$repo/platform/event.cpp" "$repo/platform/process.cpp"
)
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$repo" -Wall -Wextra)
clang++ "${flags[@]}" "${sources[@]}" -o "$work/request_fuzz" -luuid -ldl -lpthread

# -max_len: room for a few pipelined requests with their bodies; a header of
# its own may take 16 KiB, which the long-header tests cover.
cd "$work"
exec ./request_fuzz -max_len=4096 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -dict="$here/http.dict" corpus "$here/corpus"
