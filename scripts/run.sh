#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts both services in
# application mode (the automatic screenshot service and the remote screenshot
# service, each in its own kzsvc process with its tray icon) and the
# integration program kzint (Print Screen hot keys, manual capture). It says
# where the pictures go and where the remote service answers. Without a
# usable X display they run on a private Xvfb with a tray host. Ctrl-C stops
# them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${GLASSPANE_BUILD_DIR:-$root/build}"
kzsvc="$build/bin/kzsvc"
kzint="$build/bin/kzint"
log="$build/bin/log/kzsvc.log"

bash scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/glasspane-ccache}
echo "run: building kzsvc and kzint in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kzsvc kzsvc_de kzint kzint_de kzhook_de gp_screengrab kzreg -j "$(nproc)" >/dev/null

runtime=$(mktemp -d "${TMPDIR:-/tmp}/glasspane-run.XXXXXX")
chmod 700 "$runtime"
xvfb_pid="" tray_pid="" kzint_pid=""
declare -A service_pid=()
services=(kzautsvc kzremotesvc)

display_usable() {
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

start_private_display() {
  exec 3>"$runtime/display"
  # Own sessions: Ctrl-C on the terminal must reach only this script, which
  # then stops the services the product's way before the display goes.
  setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp >"$runtime/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$runtime/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$runtime/xvfb.log" >&2; exit 1; }
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$runtime/display" | tr -dc '0-9')"
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$runtime}"
  setsid trayer --edge top --align right --widthtype pixel --width 200 --height 24 --SetDockType true \
    >"$runtime/trayer.log" 2>&1 &
  tray_pid=$!
  sleep 0.5
}

stop_kzint() {
  [ -z "$kzint_pid" ] && return
  kill -0 "$kzint_pid" 2>/dev/null && "$kzint" /kill >/dev/null 2>&1 || true
  for _ in $(seq 1 100); do kill -0 "$kzint_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$kzint_pid" 2>/dev/null && kill "$kzint_pid" 2>/dev/null || true
  wait "$kzint_pid" 2>/dev/null || true
}

# The last line of the log since offset that starts with text, without its
# time and level; waits for it up to 10 s.
log_line() {
  local offset=$1 text=$2 line=""
  for _ in $(seq 1 100); do
    line=$(tail -c +"$((offset + 1))" "$log" 2>/dev/null | grep -F "$text" | tail -n1 || true)
    [ -n "$line" ] && break
    sleep 0.1
  done
  printf '%s' "${line#*$'\t'}"
}

stop_services() {
  for name in "${services[@]}"; do
    pid=${service_pid[$name]:-}
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && "$kzsvc" /ds /sname "$name" || true
  done
  for name in "${services[@]}"; do
    pid=${service_pid[$name]:-}
    [ -z "$pid" ] && continue
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

cleanup() {
  trap - EXIT INT TERM
  echo
  echo "run: stopping kzint and the services"
  stop_kzint
  stop_services
  [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$runtime"
  echo "run: stopped"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

private=0
if ! display_usable; then
  start_private_display
  private=1
fi

log_offset=$(stat -c %s "$log" 2>/dev/null || echo 0)
for name in "${services[@]}"; do
  setsid "$kzsvc" /d /sname "$name" &
  service_pid[$name]=$!
done
setsid "$kzint" &
kzint_pid=$!
sleep 1
for name in "${services[@]}"; do
  if ! kill -0 "${service_pid[$name]}" 2>/dev/null; then
    echo "run: $name ended at once: another copy may run on display $DISPLAY, or it failed to start;" \
      "its reason is above or in kzsvc.log (by default in $(dirname "$kzsvc")/log/)" >&2
  fi
done

kill -0 "$kzint_pid" 2>/dev/null ||
  echo "run: kzint ended at once: another copy may run on display $DISPLAY; its reason is above" >&2

echo
echo "Running on display $DISPLAY$([ $private = 1 ] && echo " (a private Xvfb with the trayer tray host)"):"
for name in "${services[@]}"; do
  echo "  kzsvc /d /sname $name    pid ${service_pid[$name]}"
done
echo "  kzint                          pid $kzint_pid (Print Screen hot keys; its icon's menu: Settings, Manual capture)"
echo
pictures=$(log_line "$log_offset" "kzautsvc: a screenshot every")
address=$(log_line "$log_offset" "kzremotesvc: answers at")
echo "Pictures: ${pictures#kzautsvc: }"
echo "Remote:   ${address#kzremotesvc: } (the page shows the screen live; /screenshot is one picture)"
[ -z "$pictures$address" ] && echo "  (nothing in $log yet: LogLevel 0 turns the log off)"
echo
echo "Stop one from another shell (same display):"
for name in "${services[@]}"; do
  echo "  DISPLAY=$DISPLAY $kzsvc /ds /sname $name"
done
echo "  DISPLAY=$DISPLAY $kzint /kill"
echo "or use Exit in its tray icon's menu, or press Ctrl-C here to stop them all."
if [ $private = 1 ]; then
  echo "See the virtual screen: DISPLAY=$DISPLAY $build/bin/gp_screengrab screen.png"
fi
echo "Log: $log (level from LogLevel; kzreg sets it)"

# Runs until both services have ended or Ctrl-C.
while :; do
  alive=0
  for name in "${services[@]}"; do kill -0 "${service_pid[$name]}" 2>/dev/null && alive=1; done
  [ $alive = 0 ] && { echo "run: both services have ended"; break; }
  sleep 1
done
