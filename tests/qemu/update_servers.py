"""Real servers for the online update client, in a network namespace of the test's own.

`UpdateNetwork(folder)` makes a namespace with a tap device (10.0.2.2/24 and 10.0.2.3/24 on
the namespace's side), and inside it starts dnsmasq (DHCP and DNS at 10.0.2.2: the update
server's name, a CNAME to it), nginx (HTTP at 10.0.2.2:80 over `folder`, with a location
that labels its files gzip-coded the way a misconfigured server does) and a DNS forger at
10.0.2.3 that answers every query with replies that must be refused. QEMU joins with
`harness.Machine(network=net.qemu_network)`. Nothing leaves the namespace; leaving the
`with` block ends the servers and deletes the namespace.

`namespace_unavailable()` tells, with the reason, when this machine cannot make namespaces
(not root, no `ip`, no /dev/net/tun, or the kernel refuses) or lacks the servers."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

SERVER = "10.0.2.2"
FORGER = "10.0.2.3"
CLIENT = "10.0.2.15"
HOST_NAME = "update.test"
ALIAS = "mirror.test"

FORGER_SCRIPT = textwrap.dedent(r"""
    import socket, struct, sys
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((sys.argv[1], 53))
    while True:
        query, peer = s.recvfrom(512)
        if len(query) < 12:
            continue
        qid = query[:2]
        question = query[12:]
        answer = bytes([0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 6, 6, 6, 6])
        head = lambda ident, flags, rcode: ident + bytes([flags, 0x80 | rcode, 0, 1, 0, 1, 0, 0, 0, 0])
        wrong_id = bytes([qid[0] ^ 0x5A, qid[1]])
        for reply in (head(wrong_id, 0x81, 0) + question + answer,      # another query's id
                      head(qid, 0x01, 0) + question + answer,           # the query echoed back
                      head(qid, 0x81, 3) + question + answer,           # a name error with an answer
                      head(qid, 0x81, 0) + question[:-5] + b"\x00\x00\x1c\x00\x01" + answer):  # not type A
            s.sendto(reply, peer)
""")


def namespace_unavailable():
    if os.geteuid() != 0:
        return "network namespaces need root"
    for tool in ("ip", "dnsmasq", "nginx"):
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            return "%s is not installed (scripts/setup installs it)" % tool
    if not os.path.exists("/dev/net/tun"):
        return "no /dev/net/tun"
    name = "setupprobe%d" % os.getpid()
    probe = subprocess.run(["ip", "netns", "add", name], capture_output=True, text=True)
    if probe.returncode != 0:
        return "the kernel refuses a network namespace: " + probe.stderr.strip()
    subprocess.run(["ip", "netns", "del", name], capture_output=True)
    return None


def _tool(name):
    return shutil.which(name) or "/usr/sbin/" + name


class UpdateNetwork:
    def __init__(self, folder):
        self.folder = folder
        self.name = "setupnet%d" % os.getpid()
        self.tap = "tap0"
        self.work = tempfile.mkdtemp(prefix="update-servers-")
        self.processes = []

    @property
    def qemu_network(self):
        return (self.name, self.tap)

    def _ns(self, *command, **options):
        return subprocess.run(["ip", "netns", "exec", self.name, *command], check=True, capture_output=True,
                              text=True, **options)

    def _start(self, *command):
        log = open(os.path.join(self.work, os.path.basename(command[0]) + ".log"), "w")
        process = subprocess.Popen(["ip", "netns", "exec", self.name, *command], stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        self.processes.append((process, log))
        return process

    def __enter__(self):
        try:
            subprocess.run(["ip", "netns", "add", self.name], check=True, capture_output=True, text=True)
            self._ns("ip", "link", "set", "lo", "up")
            self._ns("ip", "tuntap", "add", "dev", self.tap, "mode", "tap")
            self._ns("ip", "addr", "add", SERVER + "/24", "dev", self.tap)
            self._ns("ip", "addr", "add", FORGER + "/24", "dev", self.tap)
            self._ns("ip", "link", "set", self.tap, "up")
            forger = os.path.join(self.work, "forger.py")
            with open(forger, "w") as f:
                f.write(FORGER_SCRIPT)
            self._start(sys.executable, forger, FORGER)
            self._start(_tool("dnsmasq"), "--no-daemon", "--conf-file=/dev/null", "--bind-interfaces",
                        "--listen-address=" + SERVER, "--except-interface=lo",
                        "--dhcp-range=%s,%s,255.255.255.0,1h" % (CLIENT, CLIENT), "--dhcp-option=3," + SERVER,
                        "--dhcp-option=6," + SERVER, "--dhcp-authoritative", "--no-resolv", "--no-hosts",
                        "--host-record=%s,%s" % (HOST_NAME, SERVER), "--cname=%s,%s" % (ALIAS, HOST_NAME),
                        "--dhcp-leasefile=" + os.path.join(self.work, "leases"),
                        "--pid-file=" + os.path.join(self.work, "dnsmasq.pid"), "--log-queries", "--log-dhcp")
            conf = os.path.join(self.work, "nginx.conf")
            with open(conf, "w") as f:
                f.write(textwrap.dedent("""
                    daemon off;
                    user root root;
                    worker_processes 1;
                    pid %(work)s/nginx.pid;
                    error_log %(work)s/nginx-error.log;
                    events { worker_connections 16; }
                    http {
                        access_log %(work)s/nginx-access.log;
                        client_body_temp_path %(work)s/body;
                        proxy_temp_path %(work)s/proxy;
                        fastcgi_temp_path %(work)s/fastcgi;
                        uwsgi_temp_path %(work)s/uwsgi;
                        scgi_temp_path %(work)s/scgi;
                        types { application/zip zip; text/plain idx; }
                        server {
                            listen %(server)s:80;
                            root %(root)s;
                            location /forced/ { add_header Content-Encoding gzip; }
                        }
                    }
                    """) % {"work": self.work, "server": SERVER, "root": self.folder})
            self._start(_tool("nginx"), "-c", conf, "-p", self.work)
            self._wait_for_servers()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _wait_for_servers(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            listening = self._ns("ss", "-lnu").stdout + self._ns("ss", "-lnt").stdout
            if SERVER + ":53" in listening and FORGER + ":53" in listening and SERVER + ":80" in listening:
                return
            for process, _ in self.processes:
                if process.poll() is not None:
                    raise RuntimeError("a server ended at its start: " + self.logs())
            time.sleep(0.1)
        raise RuntimeError("the servers did not start listening: " + self.logs())

    def logs(self):
        text = []
        for name in sorted(os.listdir(self.work)):
            if name.endswith(".log"):
                with open(os.path.join(self.work, name), errors="replace") as f:
                    text.append("--- %s\n%s" % (name, f.read()[-3000:]))
        return "\n".join(text)

    def __exit__(self, *exc):
        for process, log in self.processes:
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
            log.close()
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)
        return False
