"""GET /api/syslog-analysis on crafted message sets, with the dashboard in a zone west of UTC
(the stored times are local there): the document and its key order, the health threshold,
interface flapping, volume spikes, the request's window, and the cache's console lines."""
import datetime
import sqlite3

import pytest
import requests

from analytics_helpers import COLUMNS, Stack, wait_until

ZONE = "XYZ+5"  # UTC-5: local stamps compared with UTC texts would lose five hours
OFFSET = datetime.timedelta(hours=-5)

DOC_KEYS = ["success", "stats", "insights", "correlations", "flapping", "topErrors", "activeDevices", "patterns",
            "anomalies"]
STATS_KEYS = ["anomaliesCount", "anomaliesTrend", "healthScore", "healthTrend", "correlationsCount",
              "activeCorrelations", "attentionCount", "attentionDevices"]
NORMAL = {"type": "success", "title": "Network Operating Normally",
          "description": "Network health is excellent with minimal errors", "timeAgo": "Current status"}
CACHE = "[SYSLOG ANALYSIS CACHE]"


def local_stamp(minutes_back):
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None) + OFFSET
    return (now - datetime.timedelta(minutes=minutes_back)).strftime("%Y-%m-%d %H:%M:%S")


@pytest.fixture
def west(program_data):
    s = Stack(program_data, env_extra={"TZ": ZONE}, receiver=False)
    yield s
    s.close()


def replace_messages(stack, rows):
    """Empties syslog_messages and stores `rows` (dicts over the defaults) in one transaction."""
    base = {"timestamp": None, "device_ip": "10.9.9.9", "device_name": "edge-9", "hostname": None,
            "severity_level": 6, "severity_name": "INFO", "facility": 23, "subsystem": None, "message_code": None,
            "category": None, "raw_message": "raw", "parsed_message": "parsed", "interface_info": None}
    columns = COLUMNS + ("interface_info",)
    with sqlite3.connect(stack.db_path, timeout=30) as db:
        db.execute("DELETE FROM syslog_messages")
        db.executemany(f"INSERT INTO syslog_messages ({', '.join(columns)}) VALUES ({', '.join('?' * len(columns))})",
                       [[{**base, **r}[c] for c in columns] for r in rows])


def messages(count, minutes_back, **values):
    return [dict(values, timestamp=local_stamp(minutes_back)) for _ in range(count)]


def analysis(stack, hours):
    # The answer can arrive before its console lines are read; waiting for its last line keeps
    # them out of the lines after a mark taken next.
    program, done = stack.dashboard.program, "[SYSLOG API] Analysis completed successfully"
    before = program.lines.count(done)
    doc = stack.json("/api/syslog-analysis", hours=hours)
    assert list(doc) == DOC_KEYS, doc
    assert wait_until(lambda: program.lines.count(done) > before, 10), program.lines[-20:]
    return doc


def cache_lines(program, mark, text):
    assert wait_until(lambda: any(text in l for l in program.lines[mark:]), 10), program.lines[mark:]
    return [l for l in program.lines[mark:] if CACHE in l]


def test_health_threshold_document_and_cache_lines(west):
    stack, program = west, west.dashboard.program

    # The banner comes before the session check; without a session the answer is the refusal.
    mark = len(program.lines)
    assert requests.get(stack.url + "/api/syslog-analysis").json() == {"success": False, "error": "Unauthorized"}
    program.wait_for_line("Compiled version: 2025-01-22 17:45:00 UTC")
    banner = [l for l in program.lines[mark:] if l.startswith("[SYSLOG API]")]
    assert banner[0] == banner[3] == "[SYSLOG API] =========================================="
    assert banner[1].startswith("[SYSLOG API] Request received at: ") and banner[1].endswith("-05:00")
    assert not any(CACHE in l for l in program.lines[mark:])

    # 10 messages in the last half hour, one of them an error: health 90 and "operating normally".
    errors = messages(1, 5, severity_level=3, severity_name="ERROR", parsed_message="%SYS-3-X: it's broken ")
    replace_messages(stack, errors + messages(9, 20))
    mark = len(program.lines)
    doc = analysis(stack, 1)
    lines = cache_lines(program, mark, "Analysis completed successfully")
    assert lines[0] == f"{CACHE} ❌ Cache MISS for 1h (first request)"
    assert lines[1] == f"{CACHE} 🔄 Running uncached query (this will take 8-15 seconds)..."
    assert lines[2].startswith(f"{CACHE} ⏱️  Query completed in ") and lines[2].endswith("ms")
    assert lines[3] == f"{CACHE} 💾 Cached result for 1h (TTL: 60s)"
    assert len(lines) == 4
    run = program.lines[mark:]
    assert run[:5:4] == [banner[0], "[SYSLOG API] Requesting analysis for last 1 hours"]
    assert "[SYSLOG ANALYSIS] Function called with hours = 1" in run
    assert "[SYSLOG ANALYSIS] Total messages in range: 10" in run and "[SYSLOG ANALYSIS] Error messages: 1" in run
    assert "[SYSLOG ANALYSIS] Found 1 active devices" in run
    assert run.index("[SYSLOG ANALYSIS] Total messages in range: 10") < run.index(lines[2])
    assert run[-1] == "[SYSLOG API] Analysis completed successfully"

    assert list(doc["stats"]) == STATS_KEYS
    assert doc["stats"]["healthScore"] == 90 and doc["insights"] == [NORMAL]
    assert doc["stats"]["anomaliesCount"] == 0 and doc["stats"]["attentionDevices"] == []
    assert doc["correlations"] == [{"timestamp": errors[0]["timestamp"], "device": "edge-9", "severity": "ERROR",
                                    "message": "%SYS-3-X: its broken"}]
    assert doc["activeDevices"] == [{"device": "edge-9", "messageCount": 10, "errorRatio": 10, "health": 90}]

    # Within the minute the same document comes back although the data changed.
    replace_messages(stack, errors + messages(8, 20))
    mark = len(program.lines)
    assert analysis(stack, 1) == doc
    assert cache_lines(program, mark, "Analysis completed successfully") == [f"{CACHE} ✅ Cache HIT for 1h (age: 0s)"]

    # 9 messages with one error: 89, and no "operating normally".
    doc = analysis(stack, 2)
    assert doc["stats"]["healthScore"] == 89 and doc["insights"] == []

    # "abc" and no parameter both mean 24 hours and share its entry.
    mark = len(program.lines)
    assert analysis(stack, "abc")["stats"]["healthScore"] == 89
    stack.json("/api/syslog-analysis")
    assert cache_lines(program, mark, "Cache HIT for 24h")[0] == f"{CACHE} ❌ Cache MISS for 24h (first request)"

    # A window outside 0..1000000 hours is refused before the cache.
    for hours in (-1, 1000001, 2 ** 63 - 1):
        mark = len(program.lines)
        assert stack.json("/api/syslog-analysis", hours=hours) == {
            "success": False,
            "error": f"Invalid hours: {hours} (the analysis window must be from 0 to 1000000 hours)"}
        program.wait_for_line(f"Requesting analysis for last {hours} hours")
        assert not any(CACHE in l for l in program.lines[mark:])
    # 0 hours is a window too: the messages of this very second, here none.
    assert analysis(stack, 0)["stats"]["healthScore"] == 100


def test_flapping_and_volume_spikes(west):
    stack = west
    updown = "%LINK-3-UPDOWN: Interface Gi1/0/1, changed state to down"
    rows = (messages(6, 10, parsed_message=updown, device_name="core-1", interface_info='{"name":"Gi1/0/1"}')
            + messages(5, 10, parsed_message="Line protocol on Interface Gi1/0/2, changed state to up",
                       device_name="core-1", interface_info="Gi1/0/2")
            + messages(6, 10, parsed_message=updown, device_name="core-2", interface_info="{}")
            + messages(6, 10, parsed_message=updown, device_name="core-3"))
    replace_messages(stack, rows)
    doc = analysis(stack, 3)
    assert doc["insights"][0] == {"type": "critical", "title": "Interface Flapping Detected",
                                  "description": "1 interface showing instability with 6 state changes detected",
                                  "timeAgo": "Active now"}
    flapping = [(f["interface"], f["device"], f["count"]) for f in doc["flapping"]]
    assert flapping == [("Gi1/0/1", "core-1", 6), ("Gi1/0/2", "core-1", 5)]
    assert doc["flapping"][0]["deviceIp"] == "10.9.9.9" and len(doc["flapping"][0]["lastFlap"]) == 19

    # A second interface with 8 changes: the plural description with the sum.
    replace_messages(stack, rows + messages(8, 12, parsed_message=updown, device_name="core-4",
                                            interface_info='{"name":"Gi1/0/1"}'))
    assert analysis(stack, 4)["insights"][0]["description"] == \
        "2 interfaces showing instability with 14 state changes detected"

    # Volume: the last hour against the hour before it.
    def spike(last, previous, hours):
        replace_messages(stack, messages(last, 10) + messages(previous, 90))
        return [a for a in analysis(stack, hours)["anomalies"] if a["title"] == "Message Volume Spike"]

    assert spike(20, 10, 5) == []
    assert spike(21, 10, 6) == [{"type": "WARNING", "title": "Message Volume Spike", "deviceIp": "Network-wide",
                                 "deviation": "Message volume increased by 110% in last hour", "status": "Active",
                                 "detectedAgo": "Last hour"}]
    assert spike(23, 10, 7)[0]["deviation"] == "Message volume increased by 129% in last hour"
    assert spike(50, 0, 8) == []
