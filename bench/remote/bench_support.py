"""What the remote service's benchmark scripts share: the registry tool and free ports."""
import os, socket, subprocess


def kzreg(bin_dir, env, *args):
    subprocess.run([os.path.join(bin_dir, "kzreg"), *args, "/f"], env=env, check=True, stdout=subprocess.DEVNULL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
