#!/usr/bin/python3
"""The SNMP device list and one device's history series at 500 devices and 10,000,000
traffic rows, warm, against the same SQL run in-process by Python's sqlite3 on the same file.

    VELMORA_BUILD_DIR=build /usr/bin/python3 bench/snmp_routes/routes_bench.py [--devices N] [--rows R] [--runs K]

The dashboard creates snmp.db (tables and indexes) and is stopped; the rows are written
straight into the file with SQL (4 interfaces per device, one sample a minute, newest now);
the dashboard is started again and each route is asked `--runs` times after 20 warm-up
requests. Prints p50/p99 of the route beside the median of its bare SQL, and whether p99
meets the 100 ms target."""
import argparse
import os
import pathlib
import socket
import sqlite3
import statistics
import subprocess
import tempfile
import time

import requests

ROOT = pathlib.Path(__file__).resolve().parents[2]
BIN = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build")) / "bin"
PASSWORD = os.environ.get("VELMORA_ADMIN_DEFAULT_PASSWORD", "ParcelOtter5820#Zq")
IFACES = 4


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_dashboard(program_data, port):
    env = dict(os.environ, PROGRAMDATA=str(program_data), VELMORA_HTTP_PORT=str(port),
               VELMORA_MAC_LOOKUP_URLS="https://127.0.0.1:9,https://127.0.0.1:9")
    proc = subprocess.Popen([str(BIN / "dashboard")], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 600
    while time.monotonic() < deadline:
        try:
            requests.get(f"http://127.0.0.1:{port}/", timeout=2)
            return proc
        except requests.RequestException:
            time.sleep(0.2)
    proc.terminate()
    raise SystemExit("dashboard did not start")


def stop(proc):
    proc.terminate()
    proc.wait(60)


def seed(path, devices, rows):
    samples = max(1, rows // (devices * IFACES))
    con = sqlite3.connect(str(path))
    con.execute("PRAGMA journal_mode=WAL")
    con.execute("PRAGMA synchronous=OFF")
    con.execute("BEGIN")
    con.execute(f"""INSERT INTO snmp_devices (switch_id, ip, name, status, last_poll, sys_descr, vendor, cpu_usage,
                                              mem_used, mem_free, snmp_community)
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {devices})
        SELECT i, '10.' || (i / 250) || '.' || (i % 250) || '.1', printf('sw-%04d', i),
               CASE i % 10 WHEN 0 THEN 'offline' ELSE 'online' END, datetime('now'), 'Cisco IOS Software', 'cisco',
               i % 100, 1000000 * i, 2000000, 'public' FROM n""")
    con.execute(f"""INSERT INTO snmp_interfaces (device_id, if_index, if_descr, if_type, if_speed, if_admin_status,
                                                 if_oper_status, if_alias, is_uplink)
        WITH RECURSIVE d(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM d WHERE i < {devices}),
                       f(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM f WHERE k < {IFACES})
        SELECT i, k, 'GigabitEthernet1/0/' || k, 6, 1000000000, 1, 1, '', k = 1 FROM d, f""")
    con.execute(f"""INSERT INTO snmp_interface_traffic (device_id, if_index, timestamp, in_octets, out_octets,
                                                        in_errors, out_errors, in_discards, out_discards)
        WITH RECURSIVE s(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM s WHERE j < {samples - 1}),
                       d(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM d WHERE i < {devices}),
                       f(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM f WHERE k < {IFACES})
        SELECT i, k, datetime('now', '-' || (j * 60) || ' seconds'), (({samples} - j) * 750000 * k),
               (({samples} - j) * 500000 * k), 0, 0, 0, 0 FROM s, d, f""")
    con.execute(f"""INSERT INTO snmp_data (device_id, oid, timestamp, value_type, value_int)
        WITH RECURSIVE s(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM s WHERE j < 1439),
                       d(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM d WHERE i < {devices})
        SELECT i, 'cpu_usage', datetime('now', '-' || (j * 60) || ' seconds'), 'integer', (i + j) % 100
        FROM s, d""")
    con.execute("COMMIT")
    con.execute("ANALYZE")
    con.close()
    return samples


def timed(session, url, runs):
    for _ in range(20):
        r = session.get(url, timeout=60)
        assert r.status_code == 200 and r.json()["success"], r.text[:300]
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        r = session.get(url, timeout=60)
        r.content
        times.append((time.perf_counter() - t0) * 1000)
    times.sort()
    return times[len(times) // 2], times[min(len(times) - 1, int(len(times) * 0.99))], len(r.content)


def sql_median(path, statements, runs):
    con = sqlite3.connect(str(path))
    times = []
    for i in range(runs + 5):
        t0 = time.perf_counter()
        for sql, params in statements:
            con.execute(sql, params).fetchall()
        if i >= 5:
            times.append((time.perf_counter() - t0) * 1000)
    con.close()
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--devices", type=int, default=500)
    ap.add_argument("--rows", type=int, default=10_000_000)
    ap.add_argument("--runs", type=int, default=200)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="snmp-routes-bench-") as tmp:
        program_data = pathlib.Path(tmp)
        port = free_port()
        stop(start_dashboard(program_data, port))
        db = program_data / "Velmora" / "snmp.db"
        t0 = time.monotonic()
        samples = seed(db, args.devices, args.rows)
        traffic = sqlite3.connect(str(db)).execute("SELECT COUNT(*) FROM snmp_interface_traffic").fetchone()[0]
        print(f"seeded {args.devices} devices, {traffic:,} traffic rows ({samples} samples per interface) "
              f"in {time.monotonic() - t0:.0f} s")

        proc = start_dashboard(program_data, port)
        try:
            s = requests.Session()
            r = s.post(f"http://127.0.0.1:{port}/api/login", json={"username": "admin", "password": PASSWORD},
                       timeout=30)
            assert r.json()["success"], r.text
            dev = args.devices // 2
            window = "datetime('now', '-24 hours')"
            cases = [
                ("/api/snmp/devices", [("SELECT * FROM snmp_devices ORDER BY name", ())]),
                (f"/api/snmp/devices/{dev}/traffic-history",
                 [("SELECT if_index, timestamp, in_octets, out_octets, in_errors, out_errors, in_discards, out_discards "
                   f"FROM snmp_interface_traffic WHERE device_id = ? AND timestamp >= {window} "
                   "ORDER BY if_index, timestamp ASC", (dev,))]),
                (f"/api/snmp/devices/{dev}/traffic-history?if_index=1",
                 [("SELECT if_index, timestamp, in_octets, out_octets, in_errors, out_errors, in_discards, out_discards "
                   f"FROM snmp_interface_traffic WHERE device_id = ? AND if_index = 1 AND timestamp >= {window} "
                   "ORDER BY timestamp ASC", (dev,))]),
                (f"/api/snmp/devices/{dev}/cpu-history",
                 [("SELECT timestamp, value_int FROM snmp_data WHERE device_id = ? AND oid = 'cpu_usage' "
                   f"AND timestamp >= {window} ORDER BY timestamp ASC", (dev,))]),
                (f"/api/snmp/devices/{dev}/interfaces",
                 [("SELECT * FROM snmp_interfaces WHERE device_id = ? ORDER BY if_index", (dev,))] +
                 [("SELECT * FROM snmp_interface_traffic WHERE device_id = ? AND if_index = ? "
                   "ORDER BY timestamp DESC LIMIT 2", (dev, k)) for k in range(1, IFACES + 1)]),
            ]
            print(f"{'route':52} {'p50 ms':>8} {'p99 ms':>8} {'bytes':>9} {'bare SQL ms':>12} {'p99<100':>8}")
            for path, statements in cases:
                p50, p99, size = timed(s, f"http://127.0.0.1:{port}{path}", args.runs)
                bare = sql_median(db, statements, 50)
                print(f"{path:52} {p50:8.1f} {p99:8.1f} {size:9d} {bare:12.2f} {'yes' if p99 < 100 else 'NO':>8}")
        finally:
            stop(proc)


if __name__ == "__main__":
    main()
