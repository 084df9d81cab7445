#!/usr/bin/env python3
"""Floods a real remote screenshot service the way an attacker would and
prints what held. Run through attack.sh, which gives it a private display.

  attack.py BUILD_DIR WORK_DIR

Each flood runs against a freshly started service with default settings.
An honest client (127.0.0.1) asks for /index.html throughout; attackers come
from other loopback addresses (127.0.x.y), as they would from other hosts.
"""
import bench_support, os, resource, selectors, shutil, socket, ssl, subprocess, sys, time

BUILD, WORK = sys.argv[1], sys.argv[2]
BIN = os.path.join(BUILD, "bin")
PRODUCT = r"HKLM\Software\Tallowmark\Ombra@Utilities\Glasspane.2"
INSTANCE = "attack"
SETTINGS = PRODUCT + r"\Settings\kzremotesvc$" + INSTANCE
results = []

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
        bench_support.wait_for_port(self.port)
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


def honest_get(port, path="/index.html", context=None, timeout=5.0):
    """Seconds until a whole 200 answer, or None."""
    start = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        if context:
            s = context.wrap_socket(s, server_hostname="localhost")
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: localhost\r\n\r\n".encode())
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
    """Keeps count connections open from many loopback addresses, reopening
    those the server closes; each tick may send something on each."""

    def __init__(self, port, count, per_address, base, payload=None):
        self.port, self.count, self.per_address, self.base, self.payload = port, count, per_address, base, payload
        self.selector = selectors.DefaultSelector()
        self.socks = {}
        self.opened = self.closed_by_server = 0

    def open(self, i):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.bind((source(i, self.per_address, self.base), 0))
            s.connect_ex(("127.0.0.1", self.port))
        except OSError:
            s.close()
            return
        self.socks[i] = s
        self.selector.register(s, selectors.EVENT_READ, i)
        self.opened += 1

    def fill(self):
        for i in range(self.count):
            if i not in self.socks:
                self.open(i)

    def tick(self, byte=None):
        for key, _ in self.selector.select(timeout=0):
            i = key.data
            try:
                data = key.fileobj.recv(4096)
            except OSError:
                data = b""
            if not data:
                self.selector.unregister(key.fileobj)
                key.fileobj.close()
                del self.socks[i]
                self.closed_by_server += 1
        if byte is not None:
            for s in list(self.socks.values()):
                try:
                    s.send(byte)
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


def flood_with_honest_client(name, service, flood, seconds, byte_every=None, context=None):
    baseline_threads, baseline_fds = service.threads(), service.descriptors()
    flood.fill()
    latencies, failures = [], 0
    end = time.monotonic() + seconds
    next_byte = time.monotonic()
    while time.monotonic() < end:
        send = None
        if byte_every is not None and time.monotonic() >= next_byte:
            send, next_byte = b"X" if flood.payload else b"G", time.monotonic() + byte_every
        flood.tick(send)
        took = honest_get(service.port, context=context)
        if took is None:
            failures += 1
        else:
            latencies.append(took)
        time.sleep(0.2)
    held_open = len(flood.socks)
    during = (service.threads(), service.descriptors())
    flood.close()
    latencies.sort()
    worst = latencies[-1] if latencies else float("inf")
    median = latencies[len(latencies) // 2] if latencies else float("inf")
    report(f"{name}: honest client answered within 1 s", failures == 0 and worst < 1.0,
           f"{len(latencies)} answers, {failures} failed, median {median * 1000:.1f} ms, worst {worst * 1000:.1f} ms; "
           f"{held_open} attack connections open at the end, {flood.closed_by_server} closed by the server, "
           f"service threads/descriptors {baseline_threads}/{baseline_fds} before, {during[0]}/{during[1]} during")
    back = settle(service, baseline_threads, baseline_fds)
    report(f"{name}: threads and descriptors back to idle", back,
           f"{service.threads()} threads, {service.descriptors()} descriptors after")


def zoom_flood(service):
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
           f"peak resident {hwm / 1024:.0f} MB (sampled {peak / 1024:.0f} MB, {before / 1024:.0f} MB before); "
           f"answers {' '.join(codes)}")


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


def main():
    os.makedirs(os.path.join(WORK, "log"), exist_ok=True)
    certs = os.path.join(WORK, "certs")
    env_key = PRODUCT + r"\Environment"
    kzreg("add", env_key, "/v", "FOLDER_LOG", "/d", os.path.join(WORK, "log") + "/")
    kzreg("add", env_key, "/v", "FOLDER_CERT", "/d", certs + "/")
    subprocess.run(["bash", os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "make-remote-certs.sh"),
                    certs], env=env, check=True, stdout=subprocess.DEVNULL)

    print("HTTP:", flush=True)
    service = Service()
    try:
        flood_with_honest_client("5000 idle connections", service, Flood(service.port, 5000, 50, 1), 15)
        flood_with_honest_client("slowloris, 1000 connections sending a header byte every 0.5 s", service,
                                 Flood(service.port, 1000, 10, 2, payload=True), 15, byte_every=0.5)
        zoom_flood(service)
    finally:
        service.stop()

    print("HTTPS:", flush=True)
    service = Service(secure=True)
    try:
        context = resumption(service, certs)
        flood_with_honest_client("5000 idle TLS connections", service, Flood(service.port, 5000, 50, 1), 15,
                                 context=context)
        hello_flood(service)
        if shutil.which("testssl"):
            tls_scan(service)
    finally:
        service.stop()

    failed = [r for r in results if not r[1]]
    print(f"\n{len(results) - len(failed)} of {len(results)} held", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
