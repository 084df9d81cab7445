#!/usr/bin/env bash
# The measurements of run.sh on the display in $DISPLAY: measure.sh BUILD ROUNDS
set -eu
build=$1 rounds=$2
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
# No balloon over the screen between two pictures.
"$bin/kzreg" add "$key\kzint" /v "Show kzint icon" /t REG_DWORD /d 0 /f >/dev/null
have() { command -v "$1" >/dev/null; }
json=$work/hyperfine.json

echo "--- the command: libraries it loads"
echo "kzint: $(ldd "$bin/kzint" | wc -l) (no Qt: $(ldd "$bin/kzint" | grep -c Qt) Qt libraries)"
echo "its Qt part, loaded only for roles with windows: $(ldd "$bin/libkzint_gui.so" | wc -l)"

echo "--- no tray instance: the command writes the screen's PNG itself (whole process)"
if have hyperfine; then
  cmds=("$bin/kzint /capture screen file")
  have scrot && cmds+=("scrot -o $work/scrot.png")
  have maim && cmds+=("maim $work/maim.png")
  hyperfine -N --warmup 3 --runs "$rounds" --prepare "rm -rf $work/shots" "${cmds[@]}" 2>&1 |
    grep -E '^Benchmark|Time \(mean|Range|±' || true
  rm -rf "$work/shots"
  ours=$("$bin/kzint" /capture screen file)
  for f in "$ours" "$work/scrot.png" "$work/maim.png"; do
    [ -f "$f" ] && echo "  file size $(basename "$f"): $(stat -c %s "$f") bytes"
  done
  echo "--- a Qt program's start, for comparison (kzint /kill with nothing to stop loads the Qt part)"
  hyperfine -N -i --warmup 2 --runs 10 "$bin/kzint /kill" 2>&1 | grep -E 'Time \(mean' || true
fi
rm -rf "$work/shots"
"$bin/kzint_actions_bench" direct "$rounds"

echo "--- a tray instance runs: the command hands the action over"
"$bin/kzint" & tray_pid=$!
for _ in $(seq 1 100); do
  grep -q -- '-action' /proc/net/unix && break
  sleep 0.1
done
if have hyperfine; then
  # Between two runs the tray instance finishes the capture it was handed, so
  # that this measures the hand-over, not a key pressed again during a capture.
  hyperfine -N --warmup 3 --runs "$rounds" --prepare "sleep 0.5" "$bin/kzint /capture screen file" 2>&1 |
    grep -E 'Time \(mean|Range' || true
fi
LD_DEBUG=statistics "$bin/kzint" /capture screen file 2>&1 | grep -E 'total startup time|number of relocations:' | head -2 | sed 's/^ *[0-9]*: *//'
sleep 0.3
"$bin/kzint_actions_bench" handover "$rounds" "$work/shots"
