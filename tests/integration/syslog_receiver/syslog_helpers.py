"""Helpers for the syslog receiver's black-box tests: the real program on a loopback high
port with a temporary PROGRAMDATA, datagrams from logger(1) and from a plain socket, and
the rows it stores in switches.db."""
import importlib.util
import pathlib
import socket
import sqlite3
import subprocess
import time



def _shared_conftest():
    path = pathlib.Path(__file__).resolve().parents[1] / "conftest.py"
    spec = importlib.util.spec_from_file_location("_velmora_shared_conftest_syslog", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_shared = _shared_conftest()
BIN, Program, base_env, free_port = _shared.BIN, _shared.Program, _shared.base_env, _shared.free_port

HERE = pathlib.Path(__file__).resolve().parent
DASHBOARD_SCHEMA = HERE.parents[1] / "unit" / "syslog_receiver" / "dashboard_syslog_schema.sql"


class Receiver:
    def __init__(self, program, port, data_folder):
        self.program = program
        self.port = port
        self.data_folder = data_folder
        self.db_path = data_folder / "switches.db"

    def send(self, payload, source="127.0.0.1"):
        """Sends one datagram with exactly these bytes."""
        data = payload.encode() if isinstance(payload, str) else payload
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind((source, 0))
            s.sendto(data, ("127.0.0.1", self.port))

    def logger(self, message, tag="app"):
        subprocess.run(["logger", "--rfc3164", "-d", "-n", "127.0.0.1", "-P", str(self.port), "-t", tag, message],
                       check=True, timeout=10)

    def query(self, sql, params=()):
        with sqlite3.connect(self.db_path, timeout=10) as db:
            db.row_factory = sqlite3.Row
            return [dict(r) for r in db.execute(sql, params)]

    def wait_rows(self, count, sql="SELECT * FROM syslog_messages ORDER BY id", timeout=20):
        deadline = time.monotonic() + timeout
        rows = []
        while time.monotonic() < deadline:
            try:
                rows = self.query(sql)
            except sqlite3.OperationalError:
                rows = []
            if len(rows) >= count:
                return rows
            time.sleep(0.05)
        raise AssertionError(f"expected {count} rows, found {len(rows)}; output:\n{self.program.output[-4000:]}")

    def stop(self, sig=None):
        import signal as _signal
        self.program.signal(sig or _signal.SIGINT)
        return self.program.wait(30)


def start_receiver(program_data, port=None, env_extra=None, wait=True):
    port = port or free_port(socket.SOCK_DGRAM)
    env = base_env(program_data, VELMORA_SYSLOG_PORT=port, **(env_extra or {}))
    program = Program([str(BIN / "syslog-receiver")], env)
    if wait:
        try:
            program.wait_for_line("Press Ctrl+C to stop the server", timeout=30)
        except Exception:
            program.stop()
            raise
    return Receiver(program, port, program_data / "Velmora")


def prepare_database(program_data, sql):
    """Creates switches.db with the given SQL before the receiver starts."""
    folder = program_data / "Velmora"
    folder.mkdir(parents=True, exist_ok=True)
    with sqlite3.connect(folder / "switches.db") as db:
        db.executescript(sql)


def dashboard_schema():
    return DASHBOARD_SCHEMA.read_text()




def wait_until(condition, timeout=20, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(interval)
    return condition()


class RecordingDashboard:
    """A stand-in for the dashboard's /api/syslog/notify route that records each request."""

    def __init__(self):
        import http.server
        import threading

        self.requests = []
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                recorder.requests.append({"path": self.path, "headers": dict(self.headers), "body": body,
                                          "time": time.monotonic()})
                reply = b'{"success": true, "message": "Notification sent"}'
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
