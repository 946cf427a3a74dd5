"""Peers of the enrichment tests: the two MAC-vendor web services over HTTPS with a
throw-away CA, snmpsim agents on loopback port 161 serving ARP tables, and a driver of the
scan import and the enrichment (netmap-enrich, built beside the unit tests).

VendorServices answers like the two public services: the text service GET /<OUI dashed>
with the vendor as plain text, the JSON service GET /v2/macs/<OUI dashed> with
{"success", "found", "company"}. Answers are set per OUI; every request is recorded with
its arrival time (time.monotonic()).
"""
import json
import os
import pathlib
import random
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = pathlib.Path(__file__).resolve().parents[3]
BUILD = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build"))
DRIVER = BUILD / "tests" / "netmap-enrich"

sys.path.insert(0, str(ROOT / "tests" / "integration" / "snmp"))
from snmpsim_agent import V3_USER, SnmpsimAgent  # noqa: E402
from snmpd_agent import v2c_get_bytes  # noqa: E402

ARP_COLUMN = "1.3.6.1.2.1.4.22.1.2"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def make_certs(folder):
    """A CA, a server certificate for localhost signed by it, and a self-signed one."""
    d = pathlib.Path(folder)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=Velmora Test Vendor CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    _openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost", cwd=d)
    (d / "server.ext").write_text("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                  "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=d)
    _openssl("req", "-x509", *ec, "-keyout", "untrusted.key", "-out", "untrusted.pem", "-days", "2",
             "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", cwd=d)
    return {"ca": d / "ca.pem", "trusted": (d / "server.pem", d / "server.key"),
            "untrusted": (d / "untrusted.pem", d / "untrusted.key")}


class _Service:
    def __init__(self, owner, kind, cert):
        self.owner, self.kind = owner, kind
        service = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                service.owner._record(service.kind, self.path)
                status, body, *location = service.answer(self.path)
                data = body.encode()
                self.send_response(status)
                if location:
                    self.send_header("Location", location[0])
                self.send_header("Content-Type", "application/json" if service.kind == "json" else "text/plain")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*map(str, cert))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def answer(self, path):
        if self.kind == "text":
            oui = path.lstrip("/")
            if oui in self.owner.text:
                return self.owner.text[oui]
            return 404, '{"errors":{"detail":"Not Found"}}'
        oui = path.rsplit("/", 1)[-1]
        if oui in self.owner.json:
            return 200, json.dumps({"success": True, "found": True, "company": self.owner.json[oui]})
        return 200, json.dumps({"success": True, "found": False, "company": ""})

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class VendorServices:
    """The two services on 127.0.0.1, reached as https://localhost:<port>."""

    def __init__(self, certs, cert="trusted"):
        self.text = {}  # "00-1A-2B" -> (status, body[, Location])
        self.json = {}  # "00-1A-2B" -> company
        self.requests = []  # (kind, path, monotonic time)
        self._lock = threading.Lock()
        self.services = [_Service(self, "text", certs[cert]), _Service(self, "json", certs[cert])]
        self.ca = certs["ca"]

    def _record(self, kind, path):
        with self._lock:
            self.requests.append((kind, path, time.monotonic()))

    @property
    def urls(self):
        return ",".join(f"https://localhost:{s.port}" for s in self.services)

    def env(self):
        return {"VELMORA_MAC_LOOKUP_URLS": self.urls, "SSL_CERT_FILE": str(self.ca)}

    def close(self):
        for s in self.services:
            s.close()


def loopback_161():
    """A random 127.x.y.z address whose UDP port 161 is free (tests run as root)."""
    for _ in range(50):
        host = f"127.{random.randint(2, 254)}.{random.randint(1, 254)}.{random.randint(2, 254)}"
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            try:
                s.bind((host, 161))
                return host
            except OSError:
                continue
    raise AssertionError("no free loopback address for port 161")


def arp_rows(entries):
    """snmprec rows of ipNetToMediaPhysAddress: [(ifIndex, ip, "001122334455")]."""
    return [(f"{ARP_COLUMN}.{if_index}.{ip}", "4x", mac) for if_index, ip, mac in entries]


class ArpAgents(SnmpsimAgent):
    """snmpsim with one recording per agent, each at its own loopback address, port 161."""

    def start(self, timeout=30):
        for i, name in enumerate(self.names):
            self._write(name, self.recordings[name])
            self._write(f"1.3.6.1.6.1.1.{i}", self.recordings[name])
        self.hosts = {name: loopback_161() for name in self.names}
        argv = ["snmpsimd", f"--data-dir={self.data}", f"--cache-dir={self.cache}",
                f"--v3-user={V3_USER}", f"--v3-auth-key={self.auth_password}", "--v3-auth-proto=SHA",
                f"--v3-priv-key={self.priv_password}", "--v3-priv-proto=AES",
                f"--logging-method=file:{self.log}"]
        argv += [f"--agent-udpv4-endpoint={self.hosts[n]}:161" for n in self.names]
        if os.getuid() == 0:
            argv += ["--process-user=nobody", "--process-group=nogroup"]
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + timeout
        for name in self.names:
            if not self._answers(name, deadline):
                self.stop()
                raise AssertionError("snmpsimd did not start:\n" + self._log_tail())
        return self

    def _answers(self, name, deadline):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(0.3)
            while time.monotonic() < deadline:
                if self.proc.poll() is not None:
                    return False
                s.sendto(v2c_get_bytes(name), (self.hosts[name], 161))
                try:
                    s.recvfrom(65535)
                    return True
                except (socket.timeout, ConnectionRefusedError):
                    continue
        return False


def run_driver(program_data, *args, stdin=None, env_extra=None, timeout=120):
    """Runs netmap-enrich on the data folder; returns (parsed JSON, console lines)."""
    assert DRIVER.exists(), f"{DRIVER} is missing: build the netmap_enrich target"
    # Nothing listens on loopback port 9: no test reaches the public services.
    env = dict(os.environ, PROGRAMDATA=str(program_data),
               VELMORA_MAC_LOOKUP_URLS="https://127.0.0.1:9,https://127.0.0.1:9")
    env.update(env_extra or {})
    done = subprocess.run([str(DRIVER), *map(str, args)], input=stdin, capture_output=True, text=True,
                          env=env, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), done.stderr.splitlines()
