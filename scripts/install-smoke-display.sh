#!/usr/bin/env bash
# The part of install-smoke.sh that needs a display (run under with-xvfb
# --tray): both services and kzint from the installed files.
set -euo pipefail
bin=$GLASSPANE_SMOKE_BIN port=$GLASSPANE_SMOKE_PORT work=$GLASSPANE_SMOKE_WORK
say() { echo "install-smoke: $*"; }
fail() { echo "install-smoke: FAILED: $*" >&2; [ -f "$log" ] && tail -n 20 "$log" >&2; exit 1; }
pictures=$HOME/Pictures/Glasspane
log=$HOME/.local/state/glasspane/kzsvc.log

pids=()
stop_all() {
  "$bin/kzsvc" /ds /sname kzautsvc >/dev/null 2>&1 || true
  "$bin/kzsvc" /ds /sname kzremotesvc >/dev/null 2>&1 || true
  "$bin/kzint" /kill >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_all EXIT

# within SECONDS COMMAND...: true once the command succeeds.
within() {
  local limit=$1
  shift
  for _ in $(seq 1 $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}
is_png() { [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
a_picture() {
  local file
  for file in "$pictures"/*.png; do [ -s "$file" ] && is_png "$file" && return 0; done
  return 1
}

"$bin/kzsvc" /d /sname kzautsvc &
pids+=($!)
"$bin/kzsvc" /d /sname kzremotesvc &
pids+=($!)
within 30 a_picture || fail "no picture in $pictures"
say "the automatic service saved $(ls "$pictures" | head -n1) in $pictures"

within 15 curl -sf -o "$work/screen.png" "http://127.0.0.1:$port/screenshot" || fail "no answer on port $port"
is_png "$work/screen.png" || fail "/screenshot is not a PNG"
curl -sf -o "$work/index.html" "http://127.0.0.1:$port/" || fail "no page on port $port"
grep -q "<title>Glasspane remote screenshot</title>" "$work/index.html" || fail "the page is not the installed document root's"
say "the remote service answered /screenshot ($(stat -c %s "$work/screen.png") bytes) and / on port $port"

grep -q "kzremotesvc: answers at http://localhost:$port/" "$log" || fail "the log in $log does not say where"

"$bin/kzint" &
pids+=($!)
sleep 1
kill -0 "${pids[2]}" 2>/dev/null || fail "kzint ended at once"
"$bin/kzint" /kill >/dev/null || fail "kzint /kill found no running kzint"
say "kzint started from the installation and stopped on /kill"

# The tray instance ends a stop request with the Exit command's code, 2.
status=0
wait "${pids[2]}" || status=$?
[ "$status" = 2 ] || fail "kzint ended with status $status"
for name in kzautsvc kzremotesvc; do
  "$bin/kzsvc" /ds /sname "$name" >/dev/null || fail "kzsvc /ds /sname $name"
done
for pid in "${pids[0]}" "${pids[1]}"; do wait "$pid" || fail "kzsvc ended with status $?"; done
pids=()
