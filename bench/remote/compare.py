#!/usr/bin/env python3
"""Both screenshot services against scrot and maim on the same screen, in
alternating rounds so that whatever else the machine does hits all alike.
Run through compare.sh, which gives it a display with a desktop-like scene.

  compare.py BUILD_DIR WORK_DIR ROUNDS
"""
import bench_support, os, socket, statistics, subprocess, sys, threading, time

BUILD, WORK, ROUNDS = sys.argv[1], sys.argv[2], int(sys.argv[3])
BIN = os.path.join(BUILD, "bin")
PRODUCT = r"HKLM\Software\Tallowmark\Ombra@Utilities\Glasspane.2"
SETTINGS = PRODUCT + r"\Settings\kzremotesvc"
CLIENTS, SECONDS = 16, 20
env = dict(os.environ, GLASSPANE_REGISTRY=os.path.join(WORK, "registry"), GLASSPANE_REGISTRY_DURABLE="0",
           TMPDIR=os.path.join(WORK, "tmp"))
os.makedirs(env["TMPDIR"])
shots = os.path.join(WORK, "shots")
os.makedirs(shots)


def kzreg(*args):
    bench_support.kzreg(BIN, env, *args)


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


# Each picture a new file, as the automatic service writes them (replacing
# one costs ext4 a flush of the new file).
pictures = iter(range(1 << 30))


def scrot(path=None):
    return timed(["scrot", "-o", path or os.path.join(shots, f"scrot-{next(pictures)}.png")])


def maim(path=None):
    return timed(["maim", path or os.path.join(shots, f"maim-{next(pictures)}.png")])


class Service:
    def __init__(self):
        self.port = bench_support.free_port()
        kzreg("add", SETTINGS, "/v", "http port", "/t", "REG_DWORD", "/d", str(self.port))
        self.proc = subprocess.Popen([os.path.join(BIN, "kzsvc"), "/d", "/sname", "kzremotesvc"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not bench_support.wait_for_port(self.port):
            raise SystemExit("the service did not start")

    def curl(self, target="/screenshot", out="/dev/null"):
        # curl's own clock: from before connecting to the last byte.
        result = subprocess.run(["curl", "-s", "-o", out, "-w", "%{time_total} %{http_code}",
                                 f"http://127.0.0.1:{self.port}{target}"], capture_output=True, text=True, check=True)
        seconds, code = result.stdout.split()
        if code != "200":
            raise SystemExit(f"{target}: HTTP {code}")
        return float(seconds) * 1000

    def memory(self):
        fields = {}
        with open(f"/proc/{self.proc.pid}/status") as status:
            for line in status:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        return fields

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)


def median(values):
    return statistics.median(values)


def line(name, ours, peers):
    text = f"  {name:<44} {median(ours):8.1f} ms"
    for peer, times in peers.items():
        text += f"   {peer} {median(times):7.1f} ms ({median(ours) / median(times):.2f} x)"
    print(text, flush=True)


kzreg("add", PRODUCT + r"\Environment", "/v", "FOLDER_ROOT", "/t", "REG_SZ", "/d", WORK)
print(f"{ROUNDS} alternating rounds each on {os.environ.get('DISPLAY')}, 1920 x 1080; medians, ratio ours/peer",
      flush=True)

# A fresh service: started anew for every round, its first request timed.
first, scrots, maims = [], [], []
for _ in range(ROUNDS):
    service = Service()
    first.append(service.curl())
    service.stop()
    scrots.append(scrot())
    maims.append(maim())
line("remote, first request of a fresh service", first, {"scrot": scrots, "maim": maims})

# The first ten requests of fresh services, and the same service warm.
fresh, scrots, maims = [], [], []
for _ in range(max(2, ROUNDS // 5)):
    service = Service()
    for _ in range(10):
        fresh.append(service.curl())
        scrots.append(scrot())
        maims.append(maim())
    service.stop()
line("remote, requests 1-10 of fresh services", fresh, {"scrot": scrots, "maim": maims})

service = Service()
for _ in range(5):
    service.curl()
warm, scrots, maims = [], [], []
for _ in range(ROUNDS):
    warm.append(service.curl())
    scrots.append(scrot())
    maims.append(maim())
line("remote, warm service", warm, {"scrot": scrots, "maim": maims})

# The automatic service's cycle: capture, encode, write; the warm-up at the
# start of a fresh process, its first cycle and the ones after it.
warm_ups, cycles_first, cycles_warm, scrots = [], [], [], []
for _ in range(ROUNDS):
    out = subprocess.run([os.path.join(BIN, "auto_cycle_bench"), shots, "11"], env=env, capture_output=True,
                         text=True, check=True).stdout.split()
    warm_ups.append(float(out[1]))
    cycles_first.append(float(out[3]))
    cycles_warm.append(float(out[5]))
    scrots.append(scrot())
line("auto service, warm-up at its start", warm_ups, {"scrot": scrots})
line("auto service, first cycle", cycles_first, {"scrot": scrots})
line("auto service, warm cycle", cycles_warm, {"scrot": scrots})

# Sizes of the same pixels.
ours_png, scrot_png, maim_png = (os.path.join(shots, n) for n in ("ours.png", "scrot.png", "maim.png"))
service.curl(out=ours_png)
scrot(scrot_png)
maim(maim_png)
def same_pixels(a, b):
    result = subprocess.run(["/usr/bin/compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return result.stderr.strip() == "0"
print(f"  PNG bytes: ours {os.path.getsize(ours_png)}, scrot {os.path.getsize(scrot_png)}"
      f" (same pixels: {same_pixels(ours_png, scrot_png)}), maim {os.path.getsize(maim_png)}"
      f" (same pixels: {same_pixels(ours_png, maim_png)})", flush=True)


# 16 clients at once: alternating windows of ours and scrot's, so that a
# change in what else the machine does hits both alike; answers per second
# and the service's memory.
def clients(work, seconds):
    done, stop = [], time.perf_counter() + seconds
    def client():
        count = 0
        while time.perf_counter() < stop:
            work()
            count += 1
        done.append(count)
    threads = [threading.Thread(target=client) for _ in range(CLIENTS)]
    for t in threads:
        t.start()
    return threads, done


# One picture per connection, read to its end: HTTP/1.1 keeps a connection
# open unless a side says close.
def raw_request(port):
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(b"GET /screenshot HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        while s.recv(1 << 20):
            pass


WINDOWS, WINDOW_SECONDS = 8, SECONDS / 8
peak, ours_done, scrot_done = 0, 0, 0
for _ in range(WINDOWS):
    threads, done = clients(lambda: raw_request(service.port), WINDOW_SECONDS)
    while any(t.is_alive() for t in threads):
        peak = max(peak, int(service.memory()["VmRSS"].split()[0]))
        time.sleep(0.1)
    ours_done += sum(done)
    threads, done = clients(lambda: scrot(), WINDOW_SECONDS)
    for t in threads:
        t.join()
    scrot_done += sum(done)
ours_rate, scrot_rate = ours_done / SECONDS, scrot_done / SECONDS
hwm = service.memory()["VmHWM"]
print(f"  {CLIENTS} clients, {WINDOWS} alternating windows of {WINDOW_SECONDS:.1f} s: ours {ours_rate:.1f} answers/s,"
      f" scrot {scrot_rate:.1f} pictures/s ({ours_rate / scrot_rate:.1f} x); service memory: peak sampled"
      f" {peak // 1024} MiB, high-water mark {hwm}", flush=True)
service.stop()
