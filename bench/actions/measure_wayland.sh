#!/usr/bin/env bash
# The Wayland measurements of run.sh, in the headless sway session in which
# it runs: measure_wayland.sh BUILD ROUNDS
set -eu
build=$1 rounds=$2
bin=$build/bin
if [ -n "${GLASSPANE_WAYLAND_UNAVAILABLE:-}" ]; then
  echo "######## NO SWAY SESSION: $GLASSPANE_WAYLAND_UNAVAILABLE; the comparison with grim is left out ########"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/glasspane-actions-bench.XXXXXX")
tray_pid=""
cleanup() {
  if [ -n "$tray_pid" ]; then kill "$tray_pid" 2>/dev/null; wait "$tray_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export GLASSPANE_REGISTRY=$work/registry GLASSPANE_REGISTRY_DURABLE=0
"$bin/kzreg" add 'HKCU\Software\Tallowmark\Ombra@Utilities\Glasspane.2\Settings\kzhook' /v Folder /t REG_SZ \
  /d "$work/shots" /f >/dev/null
echo "--- no tray instance: the command writes the desktop's PNG itself, against grim (whole process)"
if command -v hyperfine >/dev/null && command -v grim >/dev/null; then
  hyperfine -N --warmup 3 --runs "$rounds" --prepare "rm -rf $work/shots" "$bin/kzint /capture screen file" \
    "grim $work/grim.png" 2>&1 | grep -E '^Benchmark|Time \(mean|Range|±' || true
  rm -rf "$work/shots"
  ours=$("$bin/kzint" /capture screen file)
  echo "  file size $(basename "$ours"): $(stat -c %s "$ours") bytes, grim.png: $(stat -c %s "$work/grim.png") bytes"
else
  echo "######## MISSING: hyperfine or grim ########"
fi
"$bin/kzint_actions_bench" direct "$rounds"

echo "--- a tray instance runs (through XWayland): the command hands the action over"
"$bin/kzreg" add 'HKCU\Software\Tallowmark\Ombra@Utilities\Glasspane.2\Settings\kzint' /v "Show kzint icon" \
  /t REG_DWORD /d 0 /f >/dev/null
"$bin/kzint" & tray_pid=$!
for _ in $(seq 1 100); do
  grep -q -- '-action' /proc/net/unix && break
  sleep 0.1
done
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 --runs "$rounds" --prepare "sleep 0.5" "$bin/kzint /capture screen file" 2>&1 |
    grep -E 'Time \(mean|Range' || true
fi
sleep 0.3
"$bin/kzint_actions_bench" handover "$rounds" "$work/shots"
