#!/usr/bin/python3
"""GET /api/syslog-analysis at a million stored messages: uncached (each request a window not
asked for before, so the cache misses) and cached (the same window again), beside the
sqlite3 command-line shell running the analysis's statements on the same file.

    VELMORA_BUILD_DIR=build /usr/bin/python3 bench/syslog_analytics/analysis_bench.py [--messages N] [--runs R]

The dashboard creates switches.db (tables, indexes, triggers); the sqlite3 shell stores the
messages (30 days of them from 200 devices: 40 message texts, a tenth of them interface
up/down changes naming their interface, every severity); the dashboard is started again and
the requests are timed. Prints the medians and the ratios."""
import argparse
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import requests

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from browser_bench import PASSWORD, free_port, start_dashboard  # noqa: E402

SECONDS = 30 * 86400


def fill(db, count):
    step = SECONDS / count
    sql = f"""
PRAGMA journal_mode=WAL;
BEGIN;
INSERT INTO syslog_messages (timestamp, device_ip, device_name, hostname, severity_level, severity_name, facility,
                             subsystem, message_code, category, raw_message, parsed_message, interface_info)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {count})
SELECT datetime('now', 'localtime', '-' || CAST(i * {step} AS INTEGER) || ' seconds'),
       '10.1.' || (i % 200 / 50) || '.' || (i % 200), 'sw-' || (i % 200), CASE WHEN i % 3 = 0 THEN NULL ELSE 'host' || (i % 200) END,
       i % 8,
       CASE i % 8 WHEN 0 THEN 'EMERGENCY' WHEN 1 THEN 'ALERT' WHEN 2 THEN 'CRITICAL' WHEN 3 THEN 'ERROR'
                  WHEN 4 THEN 'WARNING' WHEN 5 THEN 'NOTICE' WHEN 6 THEN 'INFO' ELSE 'DEBUG' END,
       23, CASE i % 5 WHEN 0 THEN 'LINK' WHEN 1 THEN 'SEC_LOGIN' WHEN 2 THEN 'OSPF' WHEN 3 THEN 'SYS' ELSE 'DHCP' END,
       'CODE' || (i % 40), NULL, '<189>raw ' || i,
       CASE WHEN i % 10 = 0 THEN '%LINK-3-UPDOWN: Interface Gi1/0/' || (i % 48) || ', changed state to down'
            WHEN i % 37 = 0 THEN 'Login failed for user admin' ELSE 'Message text number ' || (i % 40) END,
       CASE WHEN i % 10 = 0 THEN '{{"name":"Gi1/0/' || (i % 48) || '"}}' ELSE NULL END
FROM n;
COMMIT;
"""
    subprocess.run(["sqlite3", str(db)], input=sql, text=True, check=True)


def cli_statements(hours):
    """The analysis's statements with the window starts written in where the dashboard binds them."""
    def back(h):
        return "'" + time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - h * 3600)) + "'"
    w, hour, two, day = back(hours), back(1), back(2), back(24)
    upd = ("(parsed_message LIKE '%UPDOWN%' OR parsed_message LIKE '%changed state%') AND interface_info IS NOT NULL "
           "AND interface_info != '{}'")
    name = "COALESCE(NULLIF(sm.device_name, ''), sw.name, sm.device_ip)"
    return f"""
SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= {w};
SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= {w} AND severity_level <= 3;
SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= {w} AND severity_level <= 1;
SELECT device_name, COUNT(*) as total, SUM(CASE WHEN severity_level <= 3 THEN 1 ELSE 0 END) as errors FROM syslog_messages
 WHERE timestamp >= {w} AND device_name IS NOT NULL GROUP BY +device_name HAVING (errors * 100.0 / total) > 30 ORDER BY errors DESC LIMIT 5;
SELECT COUNT(*), COALESCE(SUM(count), 0) FROM (SELECT COUNT(*) as count FROM syslog_messages WHERE timestamp >= {w} AND {upd}
 GROUP BY interface_info, device_name HAVING count > 5);
SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= {w} AND (parsed_message LIKE '%failed%login%' OR parsed_message LIKE '%authentication%failed%');
SELECT timestamp, device_name, severity_name, parsed_message FROM syslog_messages WHERE timestamp >= {w} AND severity_level <= 3
 ORDER BY timestamp DESC LIMIT 100;
SELECT interface_info, device_name, device_ip, COUNT(*) as count, MAX(timestamp) FROM syslog_messages WHERE timestamp >= {w} AND {upd}
 GROUP BY interface_info, device_name, device_ip ORDER BY count DESC LIMIT 10;
SELECT parsed_message, severity_name, COUNT(*) as count, COUNT(DISTINCT device_name),
 GROUP_CONCAT(device_name || ' (' || device_ip || ')', ', ') FROM syslog_messages WHERE timestamp >= {w} AND +severity_level <= 3
 GROUP BY +parsed_message, severity_name ORDER BY count DESC LIMIT 10;
SELECT COALESCE(NULLIF(TRIM(hostname), ''), NULLIF(TRIM(device_name), ''), device_ip, 'Unknown') as device, COUNT(*) as total,
 COALESCE(SUM(CASE WHEN severity_level <= 3 THEN 1 ELSE 0 END), 0) FROM syslog_messages WHERE timestamp >= {w}
 GROUP BY device ORDER BY total DESC LIMIT 10;
SELECT strftime('%M', timestamp) as minute, parsed_message, COUNT(*) as occurrences, COUNT(DISTINCT strftime('%H', timestamp)) as h,
 MIN(timestamp), MAX(timestamp) FROM syslog_messages WHERE timestamp >= {w} AND +severity_level <= 3 GROUP BY minute, parsed_message
 HAVING occurrences >= 3 AND h >= 3 ORDER BY occurrences DESC LIMIT 3;
SELECT strftime('%H:%M', timestamp) as t, parsed_message, device_name, COUNT(*) as o, COUNT(DISTINCT date(timestamp)) as d,
 MAX(timestamp) FROM syslog_messages WHERE timestamp >= {w} AND +severity_level <= 3 GROUP BY t, parsed_message, device_name
 HAVING o >= 2 AND d >= 2 ORDER BY o DESC LIMIT 3;
SELECT interface_info, device_name, strftime('%H', timestamp) as hour, COUNT(*) as f, COUNT(DISTINCT date(timestamp)) as d
 FROM syslog_messages WHERE timestamp >= {w} AND {upd} GROUP BY interface_info, device_name, hour HAVING f >= 5 AND d >= 2
 ORDER BY f DESC LIMIT 2;
SELECT strftime('%w', timestamp) as wd, parsed_message, device_name, COUNT(*) as o, COUNT(DISTINCT date(timestamp)) as d
 FROM syslog_messages WHERE timestamp >= {w} AND +severity_level <= 3 GROUP BY wd, parsed_message, device_name
 HAVING o >= 2 AND d >= 2 ORDER BY o DESC LIMIT 2;
SELECT {name}, sm.device_ip, sm.severity_name, sm.parsed_message, sm.timestamp FROM syslog_messages sm LEFT JOIN switches sw
 ON sm.device_ip = sw.ip WHERE sm.timestamp >= {w} AND sm.severity_level <= 1 ORDER BY sm.timestamp DESC LIMIT 3;
SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= {hour};
SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= {two} AND timestamp < {hour};
SELECT current.parsed_message, COUNT(*) as count FROM syslog_messages current LEFT JOIN (SELECT DISTINCT parsed_message
 FROM syslog_messages WHERE timestamp >= {day} AND timestamp < {w} AND +severity_level <= 3) previous
 ON current.parsed_message = previous.parsed_message LEFT JOIN switches sw ON current.device_ip = sw.ip
 WHERE current.timestamp >= {w} AND +current.severity_level <= 3 AND previous.parsed_message IS NULL
 GROUP BY +current.parsed_message, current.device_ip ORDER BY count DESC LIMIT 2;
SELECT {name}, sm.device_ip, MAX(sm.timestamp) as last_seen FROM syslog_messages sm LEFT JOIN switches sw ON sm.device_ip = sw.ip
 WHERE sm.timestamp >= {day} GROUP BY +sm.device_ip
 HAVING last_seen < {two} ORDER BY last_seen ASC LIMIT 2;
"""


def timed(fn, runs):
    samples = []
    for i in range(runs):
        t0 = time.perf_counter()
        fn(i)
        samples.append(time.perf_counter() - t0)
    return statistics.median(samples), min(samples)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--messages", type=int, default=1_000_000)
    ap.add_argument("--runs", type=int, default=5)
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
        print(f"stored {args.messages:,} messages over 30 days (triggers on) in {time.perf_counter() - t0:.1f} s")

        proc = start_dashboard(program_data, port)
        try:
            s = requests.Session()
            r = s.post(f"http://127.0.0.1:{port}/api/login", json={"username": "admin", "password": PASSWORD})
            assert r.json()["success"], r.text
            url = f"http://127.0.0.1:{port}/api/syslog-analysis"

            def get(hours):
                doc = s.get(url, params={"hours": hours}, timeout=600).json()
                assert doc["success"], doc
                return doc

            def cli(hours):
                subprocess.run(["sqlite3", str(db)], input=cli_statements(hours), text=True, check=True,
                               stdout=subprocess.DEVNULL)

            print(f"{'window':12} {'uncached':>11} {'cached':>9} {'sqlite3 CLI':>12} {'uncached/CLI':>13}")
            for base in (24, 168, 720):
                # A new window every run (base, base+1, ...): each is a cache miss of the same size.
                get(base + 100000)  # warm the page cache: this window holds every message
                unc_med, _ = timed(lambda i: get(base + i), args.runs)
                hit_med, _ = timed(lambda i: get(base), args.runs)
                cli_med, _ = timed(lambda i: cli(base), args.runs)
                print(f"{str(base) + ' h':12} {unc_med * 1000:9.1f}ms {hit_med * 1000:7.2f}ms {cli_med * 1000:10.1f}ms"
                      f" {unc_med / cli_med:12.2f}x")
            doc = get(24)
            print(f"24 h: health {doc['stats']['healthScore']}, {len(doc['flapping'])} flapping, "
                  f"{len(doc['patterns'])} patterns, {len(doc['anomalies'])} anomalies")
        finally:
            proc.terminate()
            proc.wait(30)


if __name__ == "__main__":
    sys.exit(main())
