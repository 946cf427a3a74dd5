#!/usr/bin/python3
"""GET /api/messages with a search and GET /api/statistics at a million stored messages,
against the same SQL run by the sqlite3 command-line shell on the same file.

    VELMORA_BUILD_DIR=build /usr/bin/python3 bench/syslog_analytics/browser_bench.py [--messages N] [--runs R]

The dashboard creates switches.db (tables, indexes, triggers); the sqlite3 shell then inserts
the messages (the triggers keep the summary tables as they would for the receiver); the
dashboard is started again and each request is timed beside the shell running the statements
the route runs, with the request's values written in. Prints the medians and the ratio."""
import argparse
import os
import pathlib
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import requests

ROOT = pathlib.Path(__file__).resolve().parents[2]
BIN = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build")) / "bin"
PASSWORD = os.environ.get("VELMORA_ADMIN_DEFAULT_PASSWORD", "ParcelOtter5820#Zq")

PAGE_COLUMNS = ("id, timestamp, severity_name, severity_level, facility, subsystem, message_code, category, "
                "device_ip, device_name, hostname, parsed_message, raw_message")
SEARCH = ("(LOWER(parsed_message) LIKE '%50\\%\\_off%' ESCAPE '\\' "
          "OR LOWER(raw_message) LIKE '%50\\%\\_off%' ESCAPE '\\')")
CASES = {
    "/api/messages?search=50%_off": (
        {"search": "50%_off"},
        f"SELECT {PAGE_COLUMNS} FROM syslog_messages WHERE 1=1 AND {SEARCH} ORDER BY timestamp DESC LIMIT 50 OFFSET 0;\n"
        f"SELECT COUNT(*) FROM syslog_messages WHERE 1=1 AND {SEARCH};\n"),
    "/api/messages?severity=error&hours=24": (
        {"severity": "error", "hours": "24"},
        None),  # its cut-off is the request's own clock; filled in below
    "/api/statistics": (
        None,
        "SELECT stat_key, stat_value FROM syslog_statistics;\n"
        "SELECT severity_name, message_count FROM syslog_severity_summary ORDER BY severity_level;\n"
        "SELECT device_ip, device_name, message_count FROM syslog_device_summary ORDER BY message_count DESC LIMIT 10;\n"),
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_dashboard(program_data, port):
    env = dict(os.environ, PROGRAMDATA=str(program_data), VELMORA_HTTP_PORT=str(port))
    proc = subprocess.Popen([str(BIN / "dashboard")], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    deadline = time.monotonic() + 600
    while time.monotonic() < deadline:
        try:
            requests.get(f"http://127.0.0.1:{port}/", timeout=2)
            return proc
        except requests.RequestException:
            time.sleep(0.2)
    proc.terminate()
    raise SystemExit("dashboard did not start")


def fill(db, count):
    sql = f"""
PRAGMA journal_mode=WAL;
BEGIN;
INSERT INTO syslog_messages (timestamp, device_ip, device_name, hostname, severity_level, severity_name, facility,
                             subsystem, message_code, category, raw_message, parsed_message)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {count})
SELECT datetime('now', 'localtime', '-' || (i * 3) || ' seconds'),
       '10.0.' || (i % 4) || '.' || (i % 30), 'sw-' || (i % 120), 'host' || (i % 120), i % 8,
       CASE i % 8 WHEN 0 THEN 'EMERGENCY' WHEN 1 THEN 'ALERT' WHEN 2 THEN 'CRITICAL' WHEN 3 THEN 'ERROR'
                  WHEN 4 THEN 'WARNING' WHEN 5 THEN 'NOTICE' WHEN 6 THEN 'INFO' ELSE 'DEBUG' END,
       23, CASE i % 5 WHEN 0 THEN 'LINK' WHEN 1 THEN 'SEC_LOGIN' WHEN 2 THEN 'OSPF' WHEN 3 THEN 'SYS' ELSE 'DHCP' END,
       'CODE' || (i % 40), NULL,
       '<189>Dec 14 10:00:00: %SYS-5-X: message number ' || i || CASE WHEN i % 997 = 0 THEN ' sale 50%_off' ELSE '' END,
       'Interface Gi0/' || (i % 48) || ' changed state ' || i || CASE WHEN i % 1009 = 0 THEN ' 50%_OFF' ELSE '' END
FROM n;
COMMIT;
"""
    subprocess.run(["sqlite3", str(db)], input=sql, text=True, check=True)


def timed(fn, runs):
    fn()  # warm the page cache and the connection
    samples = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        samples.append(time.perf_counter() - t0)
    return statistics.median(samples), min(samples)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--messages", type=int, default=1_000_000)
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="velmora-bench-") as tmp:
        program_data = pathlib.Path(tmp)
        port = free_port()
        proc = start_dashboard(program_data, port)
        proc.terminate()
        proc.wait(30)
        db = program_data / "Velmora" / "switches.db"
        t0 = time.perf_counter()
        fill(db, args.messages)
        print(f"stored {args.messages:,} messages (triggers on) in {time.perf_counter() - t0:.1f} s")

        proc = start_dashboard(program_data, port)
        try:
            s = requests.Session()
            r = s.post(f"http://127.0.0.1:{port}/api/login", json={"username": "admin", "password": PASSWORD})
            assert r.json()["success"], r.text
            print(f"{'request':42} {'dashboard':>12} {'sqlite3 CLI':>12} {'ratio':>7}")
            for path, (params, cli_sql) in CASES.items():
                url = f"http://127.0.0.1:{port}" + path.split("?")[0]
                if cli_sql is None:
                    cutoff = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - 24 * 3600))
                    cond = f"AND LOWER(severity_name) = 'error' AND timestamp >= '{cutoff}'"
                    cli_sql = (f"SELECT {PAGE_COLUMNS} FROM syslog_messages WHERE 1=1 {cond} ORDER BY timestamp DESC "
                               f"LIMIT 50 OFFSET 0;\nSELECT COUNT(*) FROM syslog_messages WHERE 1=1 {cond};\n")

                def api():
                    doc = s.get(url, params=params, timeout=120).json()
                    assert doc["success"], doc

                def cli():
                    subprocess.run(["sqlite3", str(db)], input=cli_sql, text=True, check=True,
                                   stdout=subprocess.DEVNULL)

                api_med, api_min = timed(api, args.runs)
                cli_med, cli_min = timed(cli, args.runs)
                print(f"{path:42} {api_med * 1000:10.1f}ms {cli_med * 1000:10.1f}ms {api_med / cli_med:6.2f}x"
                      f"   (min {api_min * 1000:.1f} / {cli_min * 1000:.1f} ms)")
            doc = s.get(f"http://127.0.0.1:{port}/api/messages", params={"search": "50%_off"}).json()
            print(f"search total {doc['total']}, statistics total "
                  f"{s.get(f'http://127.0.0.1:{port}/api/statistics').json()['total_messages']:,}")
        finally:
            proc.terminate()
            proc.wait(30)


if __name__ == "__main__":
    sys.exit(main())
