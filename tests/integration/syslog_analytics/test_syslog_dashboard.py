"""GET /api/syslog-dashboard over messages from the real receiver and fixture hourly rows, in a
zone west of UTC (the stored times are local there): the window rules, labels, series, the
60-second rate and the result cache's console lines."""
import datetime
import sqlite3
import time

import pytest
import requests

from analytics_helpers import Stack, wait_until

ZONE = "XYZ+5"  # UTC-5: local texts compared with UTC ones would lose five hours
OFFSET = datetime.timedelta(hours=-5)

DOC_KEYS = ["success", "totalMessages", "messagesPerSec", "activeDevices", "serverStatus", "severityCounts",
            "topFacilities", "topDevices", "timeseries", "severityTrends", "criticalCount", "warningCount",
            "securityCount"]


def local_now():
    return datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None) + OFFSET


def bucket(hours_back):
    return (local_now() - datetime.timedelta(hours=hours_back)).strftime("%Y-%m-%d %H:00:00")


@pytest.fixture
def west_stack(program_data):
    s = Stack(program_data, env_extra={"TZ": ZONE})
    yield s
    s.close()


def new_lines(program, mark, text, timeout=10):
    """The console lines after `mark` that contain the cache tag, once one contains `text`."""
    assert wait_until(lambda: any(text in l for l in program.lines[mark:]), timeout), program.lines[mark:]
    return [l for l in program.lines[mark:] if "[SYSLOG DASHBOARD CACHE]" in l]


def test_dashboard_document_windows_and_cache(west_stack):
    stack = west_stack
    program = stack.dashboard.program
    long_name = "core-switch-building-a-26"  # 25 bytes: listed whole
    longer_name = "core-switch-building-b-026"  # 26 bytes: cut to 22 and "..."
    assert (len(long_name), len(longer_name)) == (25, 26)
    old = (local_now() - datetime.timedelta(days=20)).strftime("%Y-%m-%d %H:%M:%S")
    for ip, name in (("10.1.0.1", long_name), ("10.1.0.2", longer_name), ("10.1.0.3", "")):
        stack.insert(timestamp=old, device_ip=ip, device_name=name or None, severity_level=5, severity_name="NOTICE")
    hourly = [  # hours back, device, severity, subsystem, count
        (10, "10.1.0.1", "ERROR", "OSPF", 4), (10, "10.1.0.2", "INFO", "unknown", 3), (20, "10.1.0.3", "ERROR", "", 2),
        (50, "unknown", "WARNING", "BGP", 5), (71, "", "INFO", "OSPF", 1), (80, "10.1.0.1", "ERROR", "OSPF", 6),
        (100, "10.1.0.2", "INFO", "BGP", 7), (200, "10.1.0.1", "INFO", "OSPF", 8)]
    # An hour's start is at most an hour before the time it was taken from, so every bucket
    # stays inside the window its test puts it in; the texts are taken once.
    buckets = {h[0]: bucket(h[0]) for h in hourly}
    with sqlite3.connect(stack.db_path) as db:
        db.executemany("INSERT INTO syslog_stats_hourly (hour_bucket, device_ip, severity_name, subsystem, message_count) "
                       "VALUES (?, ?, ?, ?, ?)", [(buckets[h], d, s, sub, n) for h, d, s, sub, n in hourly])
    # Real messages: a login failure (security) and a link change, both in the last minute.
    stack.receiver.send("<186>%SEC_LOGIN-2-LOGIN_FAILED: Login failed [user: bob]", source="127.0.0.2")
    stack.receiver.logger("%LINK-3-UPDOWN: Interface Gi1/0/1, changed state to down", tag="swcore")
    stack.wait_messages(5)
    assert wait_until(lambda: (stack.stat("last_aggregation") or 0) > 0, timeout=30), program.output[-2000:]
    received = stack.sql("SELECT severity_name, subsystem FROM syslog_messages WHERE device_ip = '127.0.0.2'")[0]

    assert requests.get(stack.url + "/api/syslog-dashboard").json() == {"success": False, "error": "Unauthorized"}

    mark = len(program.lines)
    doc = stack.json("/api/syslog-dashboard", days=1)
    assert list(doc) == DOC_KEYS
    assert new_lines(program, mark, "Cached result") == [
        "[SYSLOG DASHBOARD CACHE] ❌ Cache MISS for 1.0 days (first request)",
        "[SYSLOG DASHBOARD CACHE] 🔄 Running uncached query (2-5 seconds)...",
        next(l for l in program.lines[mark:] if "Query completed in" in l),
        "[SYSLOG DASHBOARD CACHE] 💾 Cached result for 1.0 days (TTL: 60s)"]
    assert doc["serverStatus"]["status"] == "Running" and doc["serverStatus"]["port"] == 514
    assert doc["serverStatus"]["bindAddress"].count(".") == 3
    # The two messages of the last minute count in the rate although the zone is west of UTC.
    assert doc["messagesPerSec"] == pytest.approx(2 / 60)
    assert doc["activeDevices"] == 5
    assert doc["securityCount"] == 1
    in_day = [h for h in hourly if h[0] < 24]
    aggregated = stack.sql("SELECT SUM(message_count) AS n FROM syslog_stats_hourly WHERE device_ip LIKE '127.%'")[0]["n"]
    assert aggregated == 2
    assert doc["totalMessages"] == sum(h[4] for h in in_day) + aggregated
    devices = {d["device"]: d["count"] for d in doc["topDevices"]}
    assert devices[long_name] == 4 and devices["core-switch-building-b..."] == 3 and devices["10.1.0.3"] == 2
    assert "unknown" not in devices and "" not in devices and "127.0.0.2" in devices
    facilities = [f["facility"] for f in doc["topFacilities"]]
    assert "OSPF" in facilities and "unknown" not in facilities and "" not in facilities
    assert received["subsystem"] in facilities
    times = [p["time"] for p in doc["timeseries"]]
    assert times == sorted(times) and buckets[10] in times and all(len(t) == 19 for t in times)

    # Hourly up to 72 hours: 3 days and 3.04 days (72.96 h, truncated to 72).
    for days in (3, 3.04):
        d = stack.json("/api/syslog-dashboard", days=days)
        assert all(len(p["time"]) == 19 for p in d["timeseries"] + d["severityTrends"]), days
        assert buckets[71] in [p["time"] for p in d["timeseries"]]
    # 3.05 days is 73 hours: one point per day, and trends grouped by day and severity.
    d = stack.json("/api/syslog-dashboard", days=3.05)
    assert all(len(p["time"]) == 10 for p in d["timeseries"] + d["severityTrends"])
    assert sum(p["count"] for p in d["timeseries"]) == d["totalMessages"]
    # Below 168 hours the total is the window's; from 168 the all-time statistic.
    assert stack.json("/api/syslog-dashboard", days=6.99)["totalMessages"] == sum(h[4] for h in hourly[:-1]) + aggregated
    assert stack.json("/api/syslog-dashboard", days=7)["totalMessages"] == stack.stat("total_messages") == 5

    # A negative window is empty: the severity counts fall back to the all-time summary.
    neg = stack.json("/api/syslog-dashboard", days=-1)
    assert neg["totalMessages"] == 0 and neg["securityCount"] == 0
    assert neg["timeseries"] == neg["severityTrends"] == neg["topDevices"] == neg["topFacilities"] == []
    summary = stack.sql("SELECT severity_name, message_count FROM syslog_severity_summary")
    assert sorted((s["severity"], s["count"]) for s in neg["severityCounts"]) == \
        sorted((s["severity_name"], s["message_count"]) for s in summary)
    assert neg["messagesPerSec"] == doc["messagesPerSec"] and neg["activeDevices"] == 5

    # 7 and 7.0 (and text that is no number) share the entry keyed 7.0; 0.5 is keyed 0.5.
    mark = len(program.lines)
    stack.json("/api/syslog-dashboard", days="7.0")
    stack.json("/api/syslog-dashboard", days="abc")
    stack.json("/api/syslog-dashboard")
    stack.json("/api/syslog-dashboard", days="0.5")
    lines = new_lines(program, mark, "Cached result for 0.5 days")
    hits = [l for l in lines if "HIT" in l]
    assert len(hits) == 3 and all(l.startswith("[SYSLOG DASHBOARD CACHE] ✅ Cache HIT for 7.0 days (age: ") for l in hits)
    ages = [int(l.split("age: ")[1].rstrip("s)")) for l in hits]
    assert all(0 <= a < 60 for a in ages)
    assert "[SYSLOG DASHBOARD CACHE] ❌ Cache MISS for 0.5 days (first request)" in lines

    # A hit serves the stored document even though the data changed since.
    stack.insert(device_ip="10.1.0.9")
    assert stack.json("/api/syslog-dashboard", days=1) == doc


def test_empty_hourly_table_reports_zero_window_total(program_data):
    stack = Stack(program_data, receiver=False)
    try:
        stack.insert(severity_level=3, severity_name="ERROR")
        stack.sql("DELETE FROM syslog_stats_hourly")
        # Before the aggregator's first pass (10 s after start) the hourly table is empty.
        doc = stack.json("/api/syslog-dashboard", days=2)
        assert stack.stat("total_messages") == 1
        if doc["timeseries"]:
            pytest.skip("the aggregator ran before the request")
        assert doc["totalMessages"] == 0
        assert doc["severityCounts"] == [{"severity": "ERROR", "count": 1}]
        assert doc["topDevices"] == doc["topFacilities"] == doc["severityTrends"] == []
    finally:
        stack.close()
