#!/usr/bin/env python3
"""A warm /screenshot series: one client asks for picture after picture on
one connection (a new one whenever the service closes it), as a page that
polls or a program taking a series does. Each build's service runs in the
same rounds, taking turns, so that whatever else the machine does hits all
alike. Run through series.sh, which gives it a desktop-like screen. Each round
starts every build's service anew (two of one name can't run at once) and
warms it before its series.

  series.py WORK_DIR ROUNDS REQUESTS NAME=BUILD_DIR[,SETTING=NUMBER...]...

(a setting is one of the service's numbers, e.g. UnsentLowWater=0).

Prints per build and format the median time per picture (from the request's
first byte to the answer's last), the service's CPU time and minor page
faults per picture, and the ratio to the first build.
"""
import bench_support, os, socket, statistics, subprocess, sys, time

WORK, ROUNDS, REQUESTS = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
BUILDS = [arg.split("=", 1) for arg in sys.argv[4:]]
SETTINGS_OF = {name: [s.split("=", 1) for s in build.split(",")[1:]] for name, build in BUILDS}
BUILDS = [(name, build.split(",")[0]) for name, build in BUILDS]
PRODUCT = r"HKLM\Software\Tallowmark\Ombra@Utilities\Glasspane.2"
SETTINGS = PRODUCT + r"\Settings\kzremotesvc"
FORMATS = [("BMP", ";fmt1;"), ("PNG", ";fmt4;")]
TICK = os.sysconf("SC_CLK_TCK")


class Results:
    def __init__(self):
        self.times = {f: [] for f, _ in FORMATS}
        self.cpu = {f: [] for f, _ in FORMATS}
        self.faults = {f: [] for f, _ in FORMATS}
        self.connections = {f: [] for f, _ in FORMATS}


class Service:
    def __init__(self, name, build, home):
        self.name, self.port = name, bench_support.free_port()
        os.makedirs(os.path.join(home, "tmp"))
        bin_dir = os.path.join(build, "bin")
        self.env = dict(os.environ, GLASSPANE_REGISTRY=os.path.join(home, "registry"), GLASSPANE_REGISTRY_DURABLE="0",
                        TMPDIR=os.path.join(home, "tmp"))
        bench_support.kzreg(bin_dir, self.env, "add", PRODUCT + r"\Environment", "/v", "FOLDER_ROOT", "/t", "REG_SZ",
                            "/d", home)
        bench_support.kzreg(bin_dir, self.env, "add", SETTINGS, "/v", "http port", "/t", "REG_DWORD", "/d",
                            str(self.port))
        for setting, number in SETTINGS_OF[name]:
            bench_support.kzreg(bin_dir, self.env, "add", SETTINGS, "/v", setting, "/t", "REG_DWORD", "/d", number)
        output = os.path.join(home, "output.txt")
        with open(output, "w") as out:
            self.proc = subprocess.Popen([os.path.join(bin_dir, "kzsvc"), "/d", "/sname", "kzremotesvc"],
                                         env=self.env, stdout=out, stderr=subprocess.STDOUT)
        if not bench_support.wait_for_port(self.port):
            self.proc.kill()
            raise SystemExit(f"{name}: the service did not start: {open(output).read()[-2000:]}")
        self.sock, self.reconnects = None, 0

    def counters(self):
        with open(f"/proc/{self.proc.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        # minflt, utime + stime (fields 10, 14 and 15 of the whole line)
        return int(fields[7]), (int(fields[11]) + int(fields[12])) / TICK

    def get(self, target):
        """One answer's status and body length, keeping the connection when the service does."""
        if self.sock is None:
            self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=30)
            self.reconnects += 1
        self.sock.sendall(f"GET /screenshot{target} HTTP/1.1\r\nHost: localhost\r\n\r\n".encode())
        data = b""
        while b"\r\n\r\n" not in data:
            piece = self.sock.recv(65536)
            if not piece:
                raise SystemExit(f"{self.name}: the connection ended before an answer")
            data += piece
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        fields = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
        length, got = int(fields["content-length"]), len(body)
        while got < length:
            piece = self.sock.recv(1 << 20)
            if not piece:
                raise SystemExit(f"{self.name}: the connection ended inside an answer")
            got += len(piece)
        if fields.get("connection", "").lower() == "close":
            self.sock.close()
            self.sock = None
        if status != 200:
            raise SystemExit(f"{self.name}: /screenshot{target} answered {status}")
        return length

    def series(self, label, target, results):
        faults, cpu = self.counters()
        connections = self.reconnects
        start = time.perf_counter()
        for _ in range(REQUESTS):
            self.get(target)
        elapsed = time.perf_counter() - start
        faults_after, cpu_after = self.counters()
        results.times[label].append(elapsed * 1000 / REQUESTS)
        results.cpu[label].append((cpu_after - cpu) * 1000 / REQUESTS)
        results.faults[label].append((faults_after - faults) / REQUESTS)
        results.connections[label].append(self.reconnects - connections)

    def stop(self):
        if self.sock:
            self.sock.close()
        self.proc.terminate()
        self.proc.wait(timeout=20)


results = {name: Results() for name, _ in BUILDS}
with open("/proc/loadavg") as load:
    load_before = load.read().split()[0]
for round_ in range(ROUNDS):
    # Builds take turns, each with a fresh home: two services of one name
    # can't run at once.
    for name, build in BUILDS:
        service = Service(name, build, os.path.join(WORK, f"{name}-{round_}"))
        try:
            for _, target in FORMATS:  # warm: the encoders, the buffers, the X connection
                for _ in range(3):
                    service.get(target)
            for label, target in FORMATS:
                service.series(label, target, results[name])
        finally:
            service.stop()
with open("/proc/loadavg") as load:
    print(f"{ROUNDS} rounds of {REQUESTS} warm pictures per build and format, builds taking turns, on "
          f"{os.environ.get('DISPLAY')} (1920 x 1080); medians; load average {load_before} before, "
          f"{load.read().split()[0]} after")
reference = results[BUILDS[0][0]]
for label, _ in FORMATS:
    for name, _ in BUILDS:
        r = results[name]
        ms = statistics.median(r.times[label])
        print(f"  {label} {name:<8} {ms:7.1f} ms per picture ({ms / statistics.median(reference.times[label]):.2f} x "
              f"{BUILDS[0][0]}), service CPU {statistics.median(r.cpu[label]):6.1f} ms, "
              f"minor faults {statistics.median(r.faults[label]):7.0f}, "
              f"connections {statistics.median(r.connections[label]):.0f} per {REQUESTS} pictures", flush=True)
