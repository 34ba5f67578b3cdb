#!/usr/bin/env python3
"""Serves a firmware-like archive from nginx on 127.0.0.1 for the download benchmark:

    python3 bench/netupdate/serve_archive.py [MIB]

makes a member of MIB MiB (default 16; the QEMU test's generator: structured runs between
stretches of noise), zips it with Info-ZIP's zip, starts nginx on a free loopback port and
prints "PORT /board.zip FOLDER" once it listens. It serves until it is ended (SIGTERM or
Ctrl-C), then stops nginx and removes the folder."""

import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def make_member(size):
    rng = random.Random(1)
    chunks = []
    while sum(map(len, chunks)) < size:
        chunks.append(b"BIOS%08d" % len(chunks) * 4)
        chunks.append(rng.randbytes(4096))
    return b"".join(chunks)[:size]


def main():
    mib = float(sys.argv[1]) if len(sys.argv) > 1 else 16
    folder = tempfile.mkdtemp(prefix="netupdate-bench-")
    with open(os.path.join(folder, "X570A.ROM"), "wb") as f:
        f.write(make_member(int(mib * 1024 * 1024)))
    subprocess.run(["zip", "-q", "-6", "board.zip", "X570A.ROM"], cwd=folder, check=True)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as f:
        f.write("daemon off; user root root; worker_processes 1; pid %(d)s/nginx.pid; error_log %(d)s/error.log;\n"
                "events { worker_connections 64; }\n"
                "http { access_log off; sendfile on; client_body_temp_path %(d)s/body; proxy_temp_path %(d)s/proxy;\n"
                "  fastcgi_temp_path %(d)s/fcgi; uwsgi_temp_path %(d)s/uwsgi; scgi_temp_path %(d)s/scgi;\n"
                "  server { listen 127.0.0.1:%(p)d; root %(d)s; } }\n" % {"d": folder, "p": port})
    nginx = subprocess.Popen([shutil.which("nginx") or "/usr/sbin/nginx", "-c", conf, "-p", folder])

    def stop(*_):
        nginx.terminate()
        nginx.wait()
        shutil.rmtree(folder, ignore_errors=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            break
        except OSError:
            time.sleep(0.05)
    print("%d /board.zip %s" % (port, folder), flush=True)
    nginx.wait()
    stop()


if __name__ == "__main__":
    main()
