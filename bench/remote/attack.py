#!/usr/bin/env python3
"""Floods a real remote screenshot service the way an attacker would and
prints what held. Run through attack.sh, which gives it a private display.

  attack.py BUILD_DIR WORK_DIR

Each flood runs against a service with default settings. An honest client
(127.0.0.1) asks for /index.html and a small /screenshot throughout;
attackers come from other loopback addresses (127.x.y.z), as they would from
other hosts, and in one case from the honest client's own address (a local
user, or anyone behind the same NAT). A service that does not start or a
flood that can't connect is a failure, not a held case; a check skipped for
a missing tool is named at the end.
"""
import bench_support, errno, os, resource, select, selectors, shutil, socket, ssl, subprocess, sys, time

BUILD, WORK = sys.argv[1], sys.argv[2]
BIN = os.path.join(BUILD, "bin")
PRODUCT = r"HKLM\Software\Tallowmark\Ombra@Utilities\Glasspane.2"
INSTANCE = "attack"
SETTINGS = PRODUCT + r"\Settings\kzremotesvc$" + INSTANCE
results = []
skipped = []


class SetupFailure(Exception):
    pass

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
env = dict(os.environ, GLASSPANE_REGISTRY=os.path.join(WORK, "registry"), GLASSPANE_REGISTRY_DURABLE="0")


def kzreg(*args):
    bench_support.kzreg(BIN, env, *args)


def report(name, held, detail):
    results.append((name, held, detail))
    print(f"  {'HELD' if held else 'FAILED'}: {name}: {detail}", flush=True)


class Service:
    def __init__(self, secure=False):
        self.port = bench_support.free_port()
        kzreg("add", SETTINGS, "/v", "http port", "/t", "REG_DWORD", "/d", str(self.port))
        kzreg("add", SETTINGS, "/v", "SecureConnect", "/t", "REG_DWORD", "/d", "1" if secure else "0")
        self.log = os.path.join(WORK, "log", "kzsvc.log")
        self.proc = subprocess.Popen([os.path.join(BIN, "kzsvc"), "/d", "/sname", "kzremotesvc", "/iname", INSTANCE],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not bench_support.wait_for_port(self.port):
            self.proc.kill()
            self.proc.wait()
            raise SetupFailure(f"the service did not listen on port {self.port}")
        time.sleep(0.3)

    def threads(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/task"))

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/fd"))

    def status(self, field):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])  # kB
        return 0

    def log_size(self):
        try:
            return os.path.getsize(self.log)
        except OSError:
            return 0

    def stop(self):
        subprocess.run([os.path.join(BIN, "kzsvc"), "/ds", "/sname", "kzremotesvc", "/iname", INSTANCE], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


HONEST_PATHS = ("/index.html", "/screenshot;zoom0.25;")


def honest_get(port, path="/index.html", context=None, timeout=5.0):
    """Seconds until a whole 200 answer, or None."""
    start = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=("127.0.0.1", 0))
        if context:
            s = context.wrap_socket(s, server_hostname="localhost")
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        return time.monotonic() - start if data.startswith(b"HTTP/1.1 200") else None
    except (OSError, ssl.SSLError):
        return None


def source(i, per_address, base=1):
    n = i // per_address
    return f"127.{base}.{n // 250}.{n % 250 + 1}"


class Flood:
    """Keeps count connections open, from many loopback addresses (or all from
    one), reopening those the server closes. Each connection sends request
    once; trickle is sent on each at every tick that asks for it; a flood that
    does not read never takes a byte of its answers."""

    def __init__(self, port, count, per_address, base, request=b"", trickle=None, read=True, rcvbuf=None,
                 address=None):
        self.port, self.count, self.per_address, self.base = port, count, per_address, base
        self.request, self.trickle, self.read, self.rcvbuf, self.address = request, trickle, read, rcvbuf, address
        self.payload = trickle is not None
        self.selector = selectors.DefaultSelector()
        self.socks = {}
        self.opened = self.closed_by_server = self.failed = 0

    def open(self, i):
        s = socket.socket()
        try:
            if self.rcvbuf:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.rcvbuf)
            s.bind((self.address or source(i, self.per_address, self.base), 0))
            if self.request:
                s.settimeout(5)
                s.connect(("127.0.0.1", self.port))
                s.sendall(self.request)
                s.setblocking(False)
            else:
                s.setblocking(False)
                error = s.connect_ex(("127.0.0.1", self.port))
                if error not in (0, errno.EINPROGRESS):
                    raise OSError(error, os.strerror(error))
        except OSError:
            s.close()
            self.failed += 1
            return
        self.socks[i] = s
        if self.read:
            self.selector.register(s, selectors.EVENT_READ, i)
        self.opened += 1

    def fill(self):
        for i in range(self.count):
            if i not in self.socks:
                self.open(i)

    def connected(self):
        """How many are connected now (a refused one is not)."""
        n = 0
        for s in self.socks.values():
            try:
                s.getpeername()
                n += 1
            except OSError:
                pass
        return n

    def wait_answered(self, seconds):
        """Seconds until every connection has the first bytes of its answer
        waiting (the pictures are made), or None when seconds pass first."""
        start = time.monotonic()
        waiting = list(self.socks.values())
        while waiting and time.monotonic() - start < seconds:
            ready = select.select(waiting, [], [], 0.5)[0]
            waiting = [s for s in waiting if s not in ready]
        return None if waiting else time.monotonic() - start

    def tick(self, send=False):
        if self.read:
            for key, _ in self.selector.select(timeout=0):
                i = key.data
                try:
                    data = key.fileobj.recv(4096)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()
                    del self.socks[i]
                    self.closed_by_server += 1
        if send and self.trickle:
            for s in list(self.socks.values()):
                try:
                    s.send(self.trickle)
                except OSError:
                    pass
        self.fill()

    def close(self):
        for s in self.socks.values():
            s.close()
        self.socks.clear()


def settle(service, baseline_threads, baseline_fds, seconds=45):
    """Waits for threads and descriptors to come back to their idle level."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if service.threads() <= baseline_threads and service.descriptors() <= baseline_fds:
            return True
        time.sleep(0.5)
    return False


def flood_with_honest_client(name, service, flood, seconds, byte_every=None, context=None, paths=HONEST_PATHS,
                             memory_bound_kb=None, answers_made_first=False):
    # The service's first answers open what it keeps (the document root per
    # event loop): a round before the baseline, so that it is not counted.
    for path in paths:
        honest_get(service.port, path, context=context)
    baseline_threads, baseline_fds = service.threads(), service.descriptors()
    flood.fill()
    time.sleep(0.5)
    if answers_made_first:
        # Making the flood's pictures is work like any client's; what is
        # checked is that readers who never read hold nothing but their answers.
        made = flood.wait_answered(120)
        report(f"{name}: the flood's pictures made", made is not None,
               f"{flood.count} made in {made:.1f} s" if made is not None else "not all made in 120 s")
    connected = flood.connected()
    if connected < flood.count * 9 // 10:
        # A flood that never got in proves nothing about the service.
        report(f"{name}: set up", False, f"only {connected} of {flood.count} attack connections connected, "
                                         f"{flood.failed} failed to connect")
        flood.close()
        return
    latencies, failures = [], []
    end = time.monotonic() + seconds
    next_byte = time.monotonic()
    peak_kb = service.status("VmRSS")
    while time.monotonic() < end:
        send = byte_every is not None and time.monotonic() >= next_byte
        if send:
            next_byte = time.monotonic() + byte_every
        flood.tick(send)
        for path in paths:
            took = honest_get(service.port, path, context=context)
            if took is None:
                failures.append(path)
            else:
                latencies.append(took)
        peak_kb = max(peak_kb, service.status("VmRSS"))
        time.sleep(0.2)
    held_open = len(flood.socks)
    during = (service.threads(), service.descriptors())
    flood.close()
    latencies.sort()
    worst = latencies[-1] if latencies else float("inf")
    median = latencies[len(latencies) // 2] if latencies else float("inf")
    report(f"{name}: honest client answered within 1 s", not failures and worst < 1.0,
           f"{len(latencies)} answers ({', '.join(paths)}), {len(failures)} failed "
           f"{sorted(set(failures)) if failures else ''}, median {median * 1000:.1f} ms, worst {worst * 1000:.1f} ms; "
           f"{connected} attack connections connected, {held_open} open at the end, "
           f"{flood.closed_by_server} closed by the server, "
           f"service threads/descriptors {baseline_threads}/{baseline_fds} before, {during[0]}/{during[1]} during")
    if memory_bound_kb is not None:
        report(f"{name}: memory within the screenshot budget", peak_kb <= memory_bound_kb,
               f"peak resident {peak_kb / 1024:.0f} MB (sampled), bound {memory_bound_kb / 1024:.0f} MB")
    back = settle(service, baseline_threads, baseline_fds)
    report(f"{name}: threads and descriptors back to idle", back,
           f"{service.threads()} threads, {service.descriptors()} descriptors after")


def zoom_flood(service):
    # The peak of this case only, not of the floods before it.
    with open(f"/proc/{service.proc.pid}/clear_refs", "w") as f:
        f.write("5")
    before = service.status("VmRSS")
    procs = [subprocess.Popen(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "120",
                               f"http://127.0.0.1:{service.port}/screenshot;zoom5.5;"], stdout=subprocess.PIPE, text=True)
             for _ in range(6)]
    peak = before
    while any(p.poll() is None for p in procs):
        peak = max(peak, service.status("VmRSS"))
        time.sleep(0.05)
    codes = sorted(p.stdout.read() for p in procs)
    hwm = service.status("VmHWM")
    report("six concurrent /screenshot;zoom5.5; stay under 1 GB", hwm < 1024 * 1024,
           f"peak resident {hwm / 1024:.0f} MB (sampled {peak / 1024:.0f} MB, {before / 1024:.0f} MB before)")
    # Waiting for the budget is fine, being refused every time is not.
    answered = codes.count("200")
    report("six concurrent /screenshot;zoom5.5; get pictures, the rest 503", answered >= 1 and
           all(c in ("200", "503") for c in codes), f"answers {' '.join(codes)}")


def hello_flood(service, count=5000):
    before = service.log_size()
    sent = 0
    for i in range(count):
        try:
            s = socket.socket()
            s.bind((source(i, 50, 3), 0))
            s.connect(("127.0.0.1", service.port))
            s.sendall(b"\x16\x03\x01\x00\x05hello-not-a-client-hello")
            s.close()
            sent += 1
        except OSError:
            pass
    time.sleep(2)
    grown = service.log_size() - before
    report(f"{sent} broken ClientHellos add little to the log", grown < 64 * 1024, f"log grew by {grown} bytes")


def resumption(service, certs):
    ca = os.path.join(certs, "trust", "kzca_cert.pem")
    cert = os.path.join(certs, "clients", "client_cert.pem")
    key = os.path.join(certs, "clients", "client_pkey.pem")
    url = f"https://localhost:{service.port}/index.html"
    r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{http_code} ", "--cacert", ca,
                        "--cert", cert, "--key", key, url, url], capture_output=True, text=True)
    report("curl with two URLs over HTTPS", r.stdout.split() == ["200", "200"], r.stdout.strip() or r.stderr.strip())
    for version in ("-tls1_2", "-tls1_3"):
        session = os.path.join(WORK, "session")
        base = ["openssl", "s_client", version, "-ign_eof", "-connect", f"127.0.0.1:{service.port}", "-CAfile", ca, "-cert", cert,
                "-key", key]
        subprocess.run(base + ["-sess_out", session], input="GET / HTTP/1.1\r\n\r\n", capture_output=True, text=True,
                       timeout=20)
        r = subprocess.run(base + ["-sess_in", session], input="GET / HTTP/1.1\r\n\r\n", capture_output=True,
                           text=True, timeout=20)
        reused = "Reused," in r.stdout
        report(f"session resumption with openssl s_client {version}", reused,
               "reused" if reused else "new session every time")
    context = ssl.create_default_context(cafile=ca)
    context.load_cert_chain(cert, key)
    took = honest_get(service.port, context=context)
    report("honest HTTPS client", took is not None, f"{took * 1000:.1f} ms" if took else "no answer")
    return context


def tls_scan(service):
    """testssl's view of the offered protocols and ciphers."""
    r = subprocess.run(["testssl", "--quiet", "--color", "0", "--warnings", "off", "-p", "-P", "-L", "-E",
                        f"127.0.0.1:{service.port}"], capture_output=True, text=True, timeout=600)
    text = r.stdout
    # Rows of the per-protocol cipher table: " xc02f  ECDHE-RSA-AES128-GCM-SHA256  ECDH 253  AESGCM ..."
    suites = [line.split() for line in text.splitlines() if line.startswith(" x") and len(line.split()) > 3]
    checks = {
        f"forward secrecy for every offered suite ({len(suites)})":
            bool(suites) and all(row[2].startswith(("ECDH", "DH")) for row in suites),
        "no CBC suite": bool(suites) and not any("CBC" in row[-1] or "SHA" == row[1][-3:] for row in suites),
        "a server cipher order": "Has server cipher order?     yes" in text,
        "not vulnerable to LUCKY13": "LUCKY13 (CVE-2013-0169), experimental     not vulnerable (OK)" in text,
        "nothing below TLS 1.2": "TLS 1      not offered" in text and "TLS 1.1    not offered" in text,
    }
    for name, held in checks.items():
        report(f"testssl: {name}", held, "as expected" if held else text[-2000:])


def skip(name, why):
    skipped.append(f"{name} ({why})")
    print(f"  SKIPPED: {name}: {why}", flush=True)


def main():
    try:
        run()
    except SetupFailure as e:
        report("set-up", False, str(e))
    failed = [r for r in results if not r[1]]
    print(f"\n{len(results) - len(failed)} of {len(results)} held", flush=True)
    if skipped:
        print(f"skipped: {'; '.join(skipped)}", flush=True)
    return 1 if failed else 0


def run():
    os.makedirs(os.path.join(WORK, "log"), exist_ok=True)
    certs = os.path.join(WORK, "certs")
    env_key = PRODUCT + r"\Environment"
    kzreg("add", env_key, "/v", "FOLDER_LOG", "/d", os.path.join(WORK, "log") + "/")
    kzreg("add", env_key, "/v", "FOLDER_CERT", "/d", certs + "/")
    subprocess.run(["bash", os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "make-remote-certs.sh"),
                    certs], env=env, check=True, stdout=subprocess.DEVNULL)
    budget_kb = 768 * 1024

    print("HTTP:", flush=True)
    service = Service()
    try:
        idle_kb = service.status("VmRSS")
        flood_with_honest_client("5000 idle connections", service, Flood(service.port, 5000, 50, 1), 15)
        flood_with_honest_client("slowloris, 1000 connections sending a header byte every 0.5 s", service,
                                 Flood(service.port, 1000, 10, 2, trickle=b"X"), 15, byte_every=0.5)
        flood_with_honest_client("128 idle connections from the honest client's own address", service,
                                 Flood(service.port, 128, 128, 1, address="127.0.0.1"), 10)
        # The budget counts the pictures' work and their unsent bytes; each
        # picture workspace keeps up to 48 MiB of warm buffers besides.
        bound_kb = idle_kb + budget_kb + (os.cpu_count() or 1) * 48 * 1024
        flood_with_honest_client("70 slow readers of /screenshot;fmt1;", service,
                                 Flood(service.port, 70, 1, 4, request=b"GET /screenshot;fmt1; HTTP/1.1\r\n\r\n",
                                       read=False, rcvbuf=4096), 15, memory_bound_kb=bound_kb, answers_made_first=True)
        # 100 MB each: the budget holds seven; honest pictures wait for it
        # (503 after ScreenshotWait), pages don't.
        flood_with_honest_client("32 slow readers of /screenshot;zoom4;fmt1;", service,
                                 Flood(service.port, 32, 1, 5, request=b"GET /screenshot;zoom4;fmt1; HTTP/1.1\r\n\r\n",
                                       read=False, rcvbuf=4096), 20, memory_bound_kb=bound_kb,
                                 paths=("/index.html",))
        flood_with_honest_client("70 slow bodies announcing 1,000,000 bytes, a byte a second", service,
                                 Flood(service.port, 70, 1, 6,
                                       request=b"POST /index.html HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n",
                                       trickle=b"X"), 15, byte_every=1.0)
        if shutil.which("curl"):
            zoom_flood(service)
        else:
            skip("six concurrent zoomed screenshots", "curl is missing")
    finally:
        service.stop()

    print("HTTPS:", flush=True)
    service = Service(secure=True)
    try:
        if shutil.which("curl") and shutil.which("openssl"):
            context = resumption(service, certs)
        else:
            skip("session resumption", "curl or openssl is missing")
            context = ssl.create_default_context(cafile=os.path.join(certs, "trust", "kzca_cert.pem"))
            context.load_cert_chain(os.path.join(certs, "clients", "client_cert.pem"),
                                    os.path.join(certs, "clients", "client_pkey.pem"))
        flood_with_honest_client("5000 idle TLS connections", service, Flood(service.port, 5000, 50, 1), 15,
                                 context=context)
        hello_flood(service)
        if shutil.which("testssl"):
            tls_scan(service)
        else:
            skip("testssl scan of protocols and ciphers", "testssl is missing")
    finally:
        service.stop()


if __name__ == "__main__":
    sys.exit(main())
