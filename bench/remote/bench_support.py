"""What the remote service's benchmark scripts share: the registry tool, free ports and waiting for a
service to listen."""
import os, socket, subprocess, time


def kzreg(bin_dir, env, *args):
    subprocess.run([os.path.join(bin_dir, "kzreg"), *args, "/f"], env=env, check=True, stdout=subprocess.DEVNULL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=10.0):
    """True once something accepts connections on the loopback port, False when seconds pass first."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.025)
    return False
