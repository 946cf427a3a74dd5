"""net-snmp's snmpd for the browser tests: prints "agent ready <port> <community>" and runs
until it is told to stop (SIGTERM or SIGINT)."""
import pathlib
import signal
import sys
import tempfile
import threading

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "integration" / "snmp"))
from snmpd_agent import SnmpdAgent  # noqa: E402

done = threading.Event()
for sig in (signal.SIGTERM, signal.SIGINT):
    signal.signal(sig, lambda *_: done.set())
with tempfile.TemporaryDirectory(prefix="browser-snmpd-") as folder:
    agent = SnmpdAgent(folder).start()
    print(f"agent ready {agent.port} {agent.community}", flush=True)
    try:
        done.wait()
    finally:
        agent.stop()
