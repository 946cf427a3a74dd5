"""GET /api/security-dashboard, /api/security-events, /api/failed-logins and their device lists
over messages from the real receiver, fixture messages, devices, pings and backups."""
import datetime
import sqlite3

import requests

from analytics_helpers import stamp, wait_until

DASHBOARD_KEYS = ["success", "securityEvents", "configChanges", "availability", "accessEvents",
                  "securityTimeseries", "failedLogins", "eventsByHour", "deviceHealth", "subsystems", "topCritical"]
EVENT_KEYS = ["id", "timestamp", "deviceIp", "deviceName", "severityLevel", "severityName", "subsystem",
              "messageCode", "message"]


def t_stamp(delta):
    return (datetime.datetime.now() - delta).strftime("%Y-%m-%dT%H:%M:%S")


def add_device(db, name, ip, options='{"running":true}'):
    return db.execute("INSERT INTO switches (name, ip, username, password, backup_options) VALUES (?, ?, 'u', 'p', ?)",
                      (name, ip, options)).lastrowid


def test_security_dashboard(stack):
    long_name = "distribution-switch-07"  # 22 characters: 17 and "..."
    with sqlite3.connect(stack.db_path) as db:
        a = add_device(db, "sw-a", "10.0.0.1")
        b = add_device(db, "sw-b", "10.0.0.2")
        c = add_device(db, long_name, "10.0.0.3", '{"exclude_from_backup": true}')
        add_device(db, "exactly-twenty-chars", "None")
        add_device(db, "sw'quote", "10.0.0.4")
        pings = [("10.0.0.1", 1, t_stamp(datetime.timedelta(minutes=1))),
                 # Twenty minutes ago, same date: a text comparison with the "T" would call it recent.
                 ("10.0.0.2", 1, t_stamp(datetime.timedelta(minutes=20))),
                 ("10.0.0.3", 1, t_stamp(datetime.timedelta(minutes=30))),
                 ("10.0.0.3", 0, t_stamp(datetime.timedelta(minutes=2))),
                 ("None", 1, t_stamp(datetime.timedelta(minutes=1)))]
        db.executemany("INSERT INTO ping_results (device_ip, success, timestamp) VALUES (?, ?, ?)", pings)
        now = stamp(datetime.timedelta(seconds=5))
        backups = [(a, "Configuration changed: 3 lines added", now), (b, "No changes detected", now),
                   (b, "Initial backup - no previous configuration to compare", now),
                   (b, "Cannot compare - previous backup files not available", now),
                   (c, "Configuration changed: 1 line", now),
                   (b, "Configuration changed: old", stamp(datetime.timedelta(days=9)))]
        db.executemany("INSERT INTO backups (switch_id, status, changes_detected, timestamp) VALUES (?, 'success', ?, ?)",
                       backups)
    stack.receiver.send("<186>%SEC_LOGIN-2-LOGIN_FAILED: Login failed [user: bob]", source="127.0.0.2")
    stack.wait_messages(1)
    received = stack.sql("SELECT * FROM syslog_messages")[0]
    stack.insert(device_ip="10.0.0.1", device_name="sw-a", severity_level=2, severity_name="CRITICAL", subsystem="SSH",
                 parsed_message="SSH2 authentication Failed for admin")
    stack.insert(device_ip="10.0.0.4", device_name="sw'quote", severity_level=3, severity_name="ERROR",
                 subsystem="SYS", parsed_message="Invalid password from 10.9.9.9")
    stack.insert(device_ip="10.0.0.4", device_name="sw'quote", severity_level=3, severity_name="ERROR", subsystem="SYS")
    stack.insert(device_ip="10.0.0.3", device_name=long_name, severity_level=4, severity_name="WARNING")
    stack.insert(timestamp=stamp(datetime.timedelta(days=2)), device_ip="10.0.0.1", device_name="sw-a",
                 severity_level=1, severity_name="ALERT")
    stack.insert(timestamp=stamp(datetime.timedelta(days=10)), device_ip="10.0.0.1", severity_level=0,
                 severity_name="EMERGENCY")

    assert requests.get(stack.url + "/api/security-dashboard").json() == {"success": False, "error": "Unauthorized"}
    doc = stack.json("/api/security-dashboard")
    assert list(doc) == DASHBOARD_KEYS
    severe = received["severity_level"] <= 2
    assert doc["securityEvents"] == 2 + severe
    assert doc["configChanges"] == 1  # sw-a only: no-change texts, the excluded device and an old change left out
    # Online: sw-a and the "None" address (not in the total); sw-b's ping is 20 minutes old.
    assert doc["availability"] == {"total": 4, "online": 2, "offline": 2, "percentage": 50.0}
    assert doc["accessEvents"] == 1 + (received["subsystem"] in ("SEC_LOGIN", "SSH", "TELNET", "LOGIN"))
    assert all(len(p["time"]) == 10 for p in doc["securityTimeseries"])  # 7 days: daily buckets
    failed = {f["device"]: f["count"] for f in doc["failedLogins"]}
    # The receiver stores an empty name for a sender outside the inventory; COALESCE keeps it.
    assert received["device_name"] == ""
    assert failed["sw-a"] == 1 and failed["swquote"] == 1 and failed[""] == 1
    assert sum(h["count"] for h in doc["eventsByHour"]) == 4 + (received["severity_level"] <= 3)
    assert all(isinstance(h["hour"], int) and 0 <= h["hour"] <= 23 for h in doc["eventsByHour"])
    health = {h["ip"]: h for h in doc["deviceHealth"]}
    assert list(health["10.0.0.1"]) == ["device", "ip", "status", "lastSeen", "criticalCount", "warningCount"]
    assert health["10.0.0.1"]["status"] == "critical" and health["10.0.0.1"]["criticalCount"] == 1
    assert health["10.0.0.1"]["lastSeen"] == pings[0][2]
    assert health["10.0.0.3"]["status"] == "offline" and health["10.0.0.3"]["device"] == "distribution-swit..."
    assert health["10.0.0.4"]["status"] == "offline" and health["10.0.0.4"]["lastSeen"] == ""
    assert health["10.0.0.4"]["device"] == "swquote" and health["10.0.0.4"]["warningCount"] == 2
    assert health["None"]["device"] == "exactly-twenty-chars"
    assert {s["subsystem"]: s["count"] for s in doc["subsystems"]}["SYS"] == 2
    assert {"device": "swquote", "count": 2} in doc["topCritical"] and {"device": "sw-a", "count": 2} in doc["topCritical"]

    # Three days or less: hourly buckets of the local time; 3.5 days: daily.
    hourly = stack.json("/api/security-dashboard", days=3)["securityTimeseries"]
    assert hourly and all(len(p["time"]) == 19 and p["time"].endswith(":00:00") for p in hourly)
    assert all(len(p["time"]) == 10 for p in stack.json("/api/security-dashboard", days=3.5)["securityTimeseries"])
    two_thirds = stack.json("/api/security-dashboard", days=0.01)
    assert two_thirds["securityEvents"] == 1 + severe and two_thirds["configChanges"] == 0
    # A negative window is empty; a window the clock cannot hold is an error before any statement.
    neg = stack.json("/api/security-dashboard", days=-1)
    assert neg["securityEvents"] == neg["accessEvents"] == 0
    assert neg["securityTimeseries"] == neg["failedLogins"] == neg["eventsByHour"] == neg["topCritical"] == []
    assert neg["availability"] == doc["availability"]
    for days in ("nan", "inf", "-inf", "1e15"):
        assert stack.json("/api/security-dashboard", days=days) == {"success": False, "error": "over- or underflow"}
    assert stack.json("/api/security-dashboard", days="abc") == stack.json("/api/security-dashboard", days=7)
    with sqlite3.connect(stack.db_path) as db:
        db.execute("DELETE FROM ping_results WHERE device_ip = '10.0.0.2'")
        db.execute("INSERT INTO ping_results (device_ip, success, timestamp) VALUES ('10.0.0.2', 1, ?)",
                   (t_stamp(datetime.timedelta(0)),))
        db.execute("DELETE FROM switches WHERE ip = '10.0.0.4'")
    assert stack.json("/api/security-dashboard")["availability"] == \
        {"total": 3, "online": 3, "offline": 0, "percentage": 100.0}
    with sqlite3.connect(stack.db_path) as db:
        db.execute("DELETE FROM switches WHERE ip = '10.0.0.3'")
    assert stack.json("/api/security-dashboard")["availability"]["percentage"] == 100.0
    with sqlite3.connect(stack.db_path) as db:
        db.execute("DELETE FROM ping_results WHERE device_ip = 'None'")
    assert stack.json("/api/security-dashboard")["availability"] == \
        {"total": 2, "online": 2, "offline": 0, "percentage": 100.0}
    with sqlite3.connect(stack.db_path) as db:
        db.execute("INSERT INTO switches (name, ip, username, password) VALUES ('sw-c', '10.0.0.5', 'u', 'p')")
    assert stack.json("/api/security-dashboard")["availability"]["percentage"] == 66.66666666666666


def test_security_events_and_failed_logins(stack):
    stack.receiver.send("<134>%AUTH-6-LOGIN: user admin LOGIN FAIL from 10.9.9.9", source="127.0.0.2")
    stack.receiver.send("<134>%AUTH-6-LOGIN: password accepted for admin", source="127.0.0.2")
    stack.receiver.send("<191>%SEC-7-DEBUG: debug: Login failed for user x", source="127.0.0.3")
    stack.wait_messages(3)
    old = stamp(datetime.timedelta(days=30))
    with sqlite3.connect(stack.db_path) as db:
        cols = "timestamp, device_ip, device_name, severity_level, severity_name, subsystem, message_code, " \
               "raw_message, parsed_message"
        rows = [(stamp(datetime.timedelta(minutes=i)), "10.0.0.1", "sw1", 3, "ERROR", "OSPF", "ADJCHG", "r",
                 f"event {i}") for i in range(101)]
        rows += [(stamp(), "10.0.0.2", "SW1", 2, "CRITICAL", None, None, "r", "can't reach peer"),
                 (stamp(), "10.0.0.3", None, 1, "ALERT", None, None, "r", "no name"),
                 (stamp(), "10.0.0.4", "sw1 ", 3, "ERROR", "SYS", None, "r", "Bad password from x"),
                 (stamp(), "10.0.0.5", "   ", 3, "ERROR", "SYS", None, "r", "blank name"),
                 (stamp(), "10.0.0.6", "info-only", 6, "INFO", None, None, "r", "not an event"),
                 (old, "10.0.0.7", "old-sw", 3, "ERROR", None, None, "r", "Access denied for y")]
        db.executemany(f"INSERT INTO syslog_messages ({cols}) VALUES ({', '.join('?' * 9)})", rows)

    assert requests.get(stack.url + "/api/failed-logins").json() == {"success": False, "error": "Unauthorized"}
    empty = stack.json("/api/security-events", days=-3)
    assert empty == {"success": True, "events": [], "total": 0, "page": 1, "pageSize": 50, "totalPages": 1}

    doc = stack.json("/api/security-events", device="sw1")
    assert list(doc) == ["success", "events", "total", "page", "pageSize", "totalPages"]
    assert (doc["total"], doc["page"], doc["pageSize"], doc["totalPages"], len(doc["events"])) == (101, 1, 50, 3, 50)
    first = doc["events"][0]
    assert list(first) == EVENT_KEYS and first["message"] == "event 0"
    assert isinstance(first["id"], int) and first["severityLevel"] == 3 and first["messageCode"] == "ADJCHG"
    stamps = [e["timestamp"] for e in doc["events"]]
    assert stamps == sorted(stamps, reverse=True)
    page3 = stack.json("/api/security-events", device="sw1", page=3)
    assert [e["message"] for e in page3["events"]] == ["event 100"]
    page4 = stack.json("/api/security-events", device="sw1", page=4)
    assert (page4["events"], page4["total"], page4["page"]) == ([], 101, 4)
    for size, used in (("0", 50), ("-5", 50), ("abc", 50), ("500", 200), ("200", 200), ("1_0", 10)):
        assert stack.json("/api/security-events", pageSize=size)["pageSize"] == used, size
    for page in ("0", "-3", "x"):
        assert stack.json("/api/security-events", page=page)["page"] == 1
    assert stack.json("/api/security-events", page="9223372036854775807") == \
        {"success": False, "error": "over- or underflow"}

    everything = stack.json("/api/security-events", pageSize=200)
    messages = {e["message"] for e in everything["events"]}
    assert "cant reach peer" in messages and "not an event" not in messages and "Access denied for y" not in messages
    assert everything["total"] == 105
    by_ip = {e["deviceIp"]: e for e in everything["events"]}
    assert by_ip["10.0.0.3"]["deviceName"] == "NULL" and by_ip["10.0.0.2"]["subsystem"] == "NULL"
    assert stack.json("/api/security-events", severity="error")["total"] == 0
    assert stack.json("/api/security-events", severity="ERROR", device="SW1")["total"] == 0
    assert stack.json("/api/security-events", severity="CRITICAL", device="SW1")["total"] == 1
    assert stack.json("/api/security-events", severity="all")["total"] == 0
    assert stack.json("/api/security-events", device="x' OR '1'='1")["total"] == 0
    assert stack.json("/api/security-events", days="abc")["total"] == 105
    assert stack.json("/api/security-events", days="40")["total"] == 106

    devices = stack.json("/api/security-events/devices")
    assert devices == {"success": True, "devices": ["old-sw", "sw1", "SW1", "sw1"]} or \
        devices == {"success": True, "devices": ["old-sw", "SW1", "sw1", "sw1"]} or \
        devices == {"success": True, "devices": ["old-sw", "sw1", "sw1", "SW1"]}
    assert "old-sw" not in stack.json("/api/security-events/devices", days=7)["devices"]
    assert stack.json("/api/security-events/devices", days="abc")["devices"][0] == "old-sw"  # abc reads 90
    for days in ("-3", "nan", "inf"):
        assert stack.json("/api/security-events/devices", days=days) == {"success": True, "devices": []}

    logins = stack.json("/api/failed-logins")
    assert list(logins) == ["success", "logins", "total", "page", "pageSize", "totalPages"]
    texts = [l["message"] for l in logins["logins"]]
    assert any("LOGIN FAIL" in t for t in texts)
    assert any("Login failed for user x" in t for t in texts)  # severity 7, listed here only
    assert "Bad password from x" in texts
    assert not any("password accepted" in t for t in texts)
    assert "Access denied for y" not in texts  # 30 days old
    assert logins["total"] == 3 and list(logins["logins"][0]) == [k for k in EVENT_KEYS if k != "messageCode"]
    assert stack.json("/api/failed-logins", days=40)["total"] == 4
    assert stack.json("/api/failed-logins", device="sw1 ")["total"] == 1
    assert stack.json("/api/failed-logins", device="sw1")["total"] == 0
    login_devices = stack.json("/api/failed-logins/devices")
    assert login_devices["devices"] == ["old-sw", "sw1"]
