#!/bin/bash
# Drives sockets_server and nginx (2 workers, same document root) with wrk on
# loopback: 4 KiB and 1 MiB files, "Connection: close" and keep-alive, 8 and
# 64 connections; prints requests/s and p99 latency side by side with ratios.
# Each case runs ROUNDS times, the servers taking turns (each round starts
# with another); the medians are printed, and as ratios the median of each
# round's own ratio, since a shared machine's load moves single runs a lot.
#
# With BASELINE_BUILD_DIR, that build's sockets_server (an earlier version,
# e.g. main's) runs in the same rounds, and its figures are printed too.
#
# Also printed: each server's and wrk's CPU time per request (whole
# processes), and the load average before and after (the machine may be
# shared). FILES, FIELDS and CONNECTIONS (space-separated) pick cases, e.g.
# FILES=f1m.bin FIELDS=close.
#
#   bench/sockets/run-bench.sh [BUILD_DIR] [SECONDS_PER_RUN] [ROUNDS] [BASELINE_BUILD_DIR]
set -euo pipefail

build=${1:-/work/main/build-sockets}
seconds=${2:-5}
rounds=${3:-3}
baseline=${4:-}
server_bin=$build/bin/sockets_server
bash "$(dirname "$0")/../../scripts/install-bench-deps.sh"
for tool in wrk nginx python3; do
  command -v "$tool" >/dev/null || { echo "run-bench: $tool is missing" >&2; exit 1; }
done
[ -x "$server_bin" ] || { echo "run-bench: build sockets_server first ($server_bin)" >&2; exit 1; }
if [ -n "$baseline" ] && [ ! -x "$baseline/bin/sockets_server" ]; then
  echo "run-bench: no baseline server in $baseline/bin" >&2; exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/gp-sockets-bench-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "run-bench: nothing listens on port $1" >&2
  return 1
}

root=$work/www
mkdir -p "$root" "$work/nginx/logs"
head -c 4096 /dev/urandom > "$root/f4k.bin"
head -c 1048576 /dev/urandom > "$root/f1m.bin"
echo '<html>bench</html>' > "$root/index.html"
chmod -R a+rX "$work"

ours_port=$(free_port)
"$server_bin" --root "$root" --port "$ours_port" --log "$work/server.log" > "$work/server.out" &
ours_pid=$!
pids+=($ours_pid)

base_port=0
if [ -n "$baseline" ]; then
  base_port=$(free_port)
  "$baseline/bin/sockets_server" --root "$root" --port "$base_port" --log "$work/base.log" > "$work/base.out" &
  base_pid=$!
  pids+=($base_pid)
fi

nginx_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000000;
  client_body_temp_path $work/nginx/body;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$nginx_port;
    root $root;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
nginx_main=$!
pids+=($nginx_main)

wait_port "$ours_port"
wait_port "$nginx_port"
[ -n "$baseline" ] && wait_port "$base_port"

# CPU time (s) the processes have used so far.
cpu_of() {
  local total=0 pid
  for pid in "$@"; do
    total=$(awk -v t="$total" -v tick="$(getconf CLK_TCK)" '{ split($0, a, ") "); split(a[2], f, " ");
      printf "%.3f", t + (f[12] + f[13]) / tick }' "/proc/$pid/stat")
  done
  echo "$total"
}

# Prints "requests_per_second p99_ms errors server_us client_us" for one wrk
# run: the server's and wrk's CPU time per request (whole processes).
measure() {
  local port=$1 file=$2 connections=$3 connection_field=$4 server_pids=$5
  local before after
  before=$(cpu_of $server_pids)
  python3 - "$work/wrk.out" wrk -t2 -c"$connections" -d"${seconds}s" --latency -H "Connection: $connection_field" \
      "http://127.0.0.1:$port/$file" > "$work/wrk.cpu" <<'PY'
import resource, subprocess, sys
with open(sys.argv[1], "w") as out:
    subprocess.run(sys.argv[2:], stdout=out, stderr=subprocess.STDOUT)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(usage.ru_utime + usage.ru_stime)
PY
  after=$(cpu_of $server_pids)
  python3 - "$work/wrk.out" "$before" "$after" "$(cat "$work/wrk.cpu")" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
rps = re.search(r'Requests/sec:\s+([\d.]+)', text)
count = re.search(r'(\d+) requests in', text)
p99 = re.search(r'^\s+99%\s+([\d.]+)(us|ms|s)\s*$', text, re.M)
errors = re.search(r'Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)', text)
scale = {'us': 0.001, 'ms': 1.0, 's': 1000.0}
n = int(count.group(1)) if count and int(count.group(1)) else 0
per = lambda seconds: f"{seconds * 1e6 / n:.1f}" if n else "0"
print(rps.group(1) if rps else 0, f"{float(p99.group(1)) * scale[p99.group(2)]:.3f}" if p99 else 0,
      (errors.group(0).replace(' ', '_') if errors else '-'),
      per(float(sys.argv[3]) - float(sys.argv[2])), per(float(sys.argv[4])))
PY
}

nginx_pids=$(pgrep -P "$nginx_main" | tr '\n' ' ')
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
printf '%-5s %-10s %5s | %12s %12s %6s | %10s %10s %6s | %s\n' \
  size connection conns "ours req/s" "nginx req/s" ratio "ours p99" "nginx p99" ratio notes
echo "(cpu: microseconds of CPU per request, server/wrk, whole processes)"
[ -n "$baseline" ] && echo "(base: the baseline build's req/s and its ratio to nginx in the same rounds)"
for file in ${FILES:-f4k.bin f1m.bin}; do
  size=$([ "$file" = f4k.bin ] && echo 4KiB || echo 1MiB)
  for field in ${FIELDS:-close keep-alive}; do
    for connections in ${CONNECTIONS:-8 64}; do
      runs=()
      for round in $(seq "$rounds"); do
        # Each round runs the servers back to back, starting with another
        # each time, so that a change in the machine's load hits all alike.
        declare -A got=([ours]="" [nginx]="" [base]="0 0 - 0 0")
        order=(ours nginx base)
        for turn in 0 1 2; do
          who=${order[$(((turn + round) % 3))]}
          case $who in
            ours) got[ours]=$(measure "$ours_port" "$file" "$connections" "$field" "$ours_pid") ;;
            nginx) got[nginx]=$(measure "$nginx_port" "$file" "$connections" "$field" "$nginx_pids") ;;
            base) [ -n "$baseline" ] && got[base]=$(measure "$base_port" "$file" "$connections" "$field" "$base_pid") ;;
          esac
        done
        runs+=("${got[ours]} ${got[nginx]} ${got[base]}")
      done
      python3 - "$size" "$field" "$connections" "${runs[@]}" <<'PY'
import statistics, sys
size, field, conns = sys.argv[1:4]
rows = [r.split() for r in sys.argv[4:]]
median = lambda i: statistics.median(float(r[i]) for r in rows)
ours, our_p99, ngx, ngx_p99, base = median(0), median(1), median(5), median(6), median(10)
errors = sorted({f"ours:{r[2]}" for r in rows if r[2] != "-"} | {f"nginx:{r[7]}" for r in rows if r[7] != "-"})
errors += sorted({f"base:{r[12]}" for r in rows if r[12] != "-"})
# Ratios to nginx: the median of each round's own ratio.
ratio = lambda i: statistics.median(float(r[i]) / float(r[5]) for r in rows) if all(float(r[5]) for r in rows) else 0
p99ratio = statistics.median(float(r[1]) / float(r[6]) for r in rows) if all(float(r[6]) for r in rows) else 0
cpu = lambda i: f"{median(i):.0f}/{median(i + 1):.0f}"
baseText = f" | base {base:.0f} ({ratio(10):.2f} x nginx) cpu {cpu(13)}" if base else ""
print(f"{size:<5} {field:<10} {conns:>5} | {ours:>12.0f} {ngx:>12.0f} {ratio(0):>6.2f} | "
      f"{our_p99:>8.2f}ms {ngx_p99:>8.2f}ms {p99ratio:>6.2f} | cpu ours {cpu(3)} nginx {cpu(8)}"
      f"{baseText} {' '.join(errors)}", flush=True)
PY
    done
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(medians of $rounds rounds of ${seconds}s per server; ratios: medians of each round's own; p99 ratio: ours / nginx, lower is better; targets: req/s >= 0.7 x nginx with close, >= 0.5 x with keep-alive, p99 <= 2 x nginx)"
