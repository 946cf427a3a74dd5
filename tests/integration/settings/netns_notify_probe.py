"""Runs inside a network namespace of its own (started with `unshare --net`): brings up
loopback, gives it one more address outside 127.0.0.0/8 (198.51.100.7, a documentation
range that exists only in this namespace), starts the dashboard there and posts a syslog
notification twice: from 198.51.100.7 to 198.51.100.7, which reaches the dashboard with a
non-loopback TCP peer although the Host header says 127.0.0.1, and from 127.0.0.1.
Prints one line "RESULT <json>" with both answers and the dashboard's console.

Usage: netns_notify_probe.py PROGRAMDATA
"""
import http.client
import json
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from harness import start_dashboard  # noqa: E402

OTHER = "198.51.100.7"
BODY = json.dumps({"severity_level": 3, "severity_name": "ERROR", "device_ip": "10.0.0.9", "device_name": "sw",
                   "message": "m", "subsystem": "SYS", "timestamp": "2026-01-02 03:04:05", "raw_message": "r"})


def notify(source, target, port):
    conn = http.client.HTTPConnection(target, port, timeout=30, source_address=(source, 0))
    conn.request("POST", "/api/syslog/notify", body=BODY,
                 headers={"Host": f"127.0.0.1:{port}", "Content-Type": "application/json"})
    response = conn.getresponse()
    answer = {"status": response.status, "body": json.loads(response.read())}
    conn.close()
    return answer


def main():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "addr", "add", OTHER + "/32", "dev", "lo"], check=True)
    dashboard = start_dashboard(pathlib.Path(sys.argv[1]))
    try:
        result = {"other": notify(OTHER, OTHER, dashboard.port),
                  "loopback": notify("127.0.0.1", "127.0.0.1", dashboard.port)}
    finally:
        dashboard.stop()
    result["console"] = dashboard.program.output
    print("RESULT " + json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
