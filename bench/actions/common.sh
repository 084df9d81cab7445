# Sourced by measure.sh and measure_wayland.sh (with build and rounds set):
# a scratch folder and registry of their own, the capture settings' folder in
# it, the tray icon hidden (no balloon over the screen between two pictures).
bin=$build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/glasspane-actions-bench.XXXXXX")
tray_pid=""
cleanup() {
  if [ -n "$tray_pid" ]; then kill "$tray_pid" 2>/dev/null; wait "$tray_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export GLASSPANE_REGISTRY=$work/registry GLASSPANE_REGISTRY_DURABLE=0
key='HKCU\Software\Tallowmark\Ombra@Utilities\Glasspane.2\Settings'
"$bin/kzreg" add "$key\kzhook" /v Folder /t REG_SZ /d "$work/shots" /f >/dev/null
"$bin/kzreg" add "$key\kzint" /v "Show kzint icon" /t REG_DWORD /d 0 /f >/dev/null
have() { command -v "$1" >/dev/null; }

# The command against the peers given (whole process), the file sizes, and
# the in-process figure of the same capture.
measure_direct() {
  if have hyperfine; then
    hyperfine -N --warmup 3 --runs "$rounds" --prepare "rm -rf $work/shots" "$bin/kzint /capture screen file" "$@" \
      2>&1 | grep -E '^Benchmark|Time \(mean|Range|±' || true
    rm -rf "$work/shots"
    local ours
    ours=$("$bin/kzint" /capture screen file)
    for f in "$ours" "$work"/peer.*; do
      [ -f "$f" ] && echo "  file size $(basename "$f"): $(stat -c %s "$f") bytes"
    done
  else
    echo "######## MISSING: hyperfine; the whole-process figures are left out ########"
  fi
  rm -rf "$work/shots"
  "$bin/kzint_actions_bench" direct "$rounds"
}

# A tray instance runs: the command hands the action over.
measure_handover() {
  "$bin/kzint" & tray_pid=$!
  for _ in $(seq 1 100); do
    grep -q -- '-action' /proc/net/unix && break
    sleep 0.1
  done
  if have hyperfine; then
    # Between two runs the tray instance finishes the capture it was handed, so
    # that this measures the hand-over, not a key pressed again during a capture.
    hyperfine -N --warmup 3 --runs "$rounds" --prepare "sleep 0.5" --export-json "$work/handover.json" \
      "$bin/kzint /capture screen file" 2>&1 | grep -E 'Time \(mean|Range' || true
    # The target is about the worst presses: mean, 95th percentile and the slowest.
    python3 -c 'import json, sys
t = sorted(json.load(open(sys.argv[1]))["results"][0]["times"])
print("  whole process, %d runs: mean %.1f ms, p95 %.1f ms, max %.1f ms" % (len(t), 1000 * sum(t) / len(t), 1000 * t[min(len(t) - 1, int(0.95 * len(t)))], 1000 * t[-1]))' "$work/handover.json"
  fi
  LD_DEBUG=statistics "$bin/kzint" /capture screen file 2>&1 |
    grep -E 'total startup time|number of relocations:' | head -2 | sed 's/^ *[0-9]*: *//'
  sleep 0.3
  "$bin/kzint_actions_bench" handover "$rounds" "$work/shots"
}
