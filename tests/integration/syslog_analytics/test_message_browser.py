"""GET /api/messages, /api/statistics, /api/devices and /api/subsystems over messages stored by
the real receiver and fixture rows."""
import datetime

import requests

from analytics_helpers import stamp, wait_until

MESSAGE_KEYS = ["id", "timestamp", "received_at", "severity_name", "severity_level", "facility", "subsystem",
                "message_code", "category", "device_ip", "device_name", "hostname", "parsed_message", "message",
                "raw_message"]


def test_pages_filters_and_message_objects(stack):
    stack.receiver.logger("%LINK-3-UPDOWN: Interface Gi1/0/1, changed state to down", tag="swcore")
    stack.receiver.send("<187>%SEC_LOGIN-4-LOGIN_FAILED: Login failed [user: bob]", source="127.0.0.2")
    stack.wait_messages(2)
    old = stamp(datetime.timedelta(days=2))
    stack.insert(timestamp=old, device_ip="10.0.0.5", severity_level=3, severity_name="ERROR",
                 subsystem="OSPF", parsed_message="Neighbor's state is down", raw_message="x 'quoted' x")
    stack.insert(device_ip="10.0.0.5", parsed_message="Sale 50%_off today", raw_message="r1")
    stack.insert(device_ip="10.0.0.6", parsed_message="Sale 50% off today", raw_message="r2")
    stack.insert(device_ip="10.0.0.6", parsed_message="Sale 50x_off today", raw_message="r3")
    stack.insert(device_ip="10.0.0.6", parsed_message="abc", raw_message="SALE 50%_OFF")
    stack.insert(device_ip="10.0.0.7", parsed_message="back\\slash b", raw_message="r4", subsystem="")
    total = 8

    assert stack.session.get(stack.url + "/api/messages").status_code == 200
    assert requests.get(stack.url + "/api/messages").json() == {"success": False, "error": "Unauthorized"}

    doc = stack.json("/api/messages")
    assert list(doc) == ["success", "messages", "page", "pageSize", "total", "totalPages"]
    assert (doc["page"], doc["pageSize"], doc["total"], doc["totalPages"]) == (1, 50, total, 1)
    stamps = [m["timestamp"] for m in doc["messages"]]
    assert stamps == sorted(stamps, reverse=True) and stamps[-1] == old
    oldest = doc["messages"][-1]
    assert list(oldest) == MESSAGE_KEYS
    assert oldest["parsed_message"] == oldest["message"] == "Neighbors state is down"
    assert oldest["raw_message"] == "x quoted x"
    assert (oldest["hostname"], oldest["device_name"], oldest["received_at"]) == ("NULL", "NULL", old)
    assert oldest["severity_level"] == "3" and oldest["id"].isdigit()

    # The rows the receiver stored come back with its values.
    stored = stack.sql("SELECT * FROM syslog_messages WHERE device_ip = '127.0.0.2'")[0]
    mine = stack.json("/api/messages", device_ip="127.0.0.2")["messages"]
    assert [m["id"] for m in mine] == [str(stored["id"])]
    assert (mine[0]["subsystem"], mine[0]["severity_name"]) == (stored["subsystem"], stored["severity_name"])

    def total_of(**params):
        d = stack.json("/api/messages", **params)
        assert d["success"], d
        return d["total"]

    assert total_of(page="x", pageSize="y") == total
    assert stack.json("/api/messages", page="x", pageSize="")["pageSize"] == 50
    assert total_of(severity="Error") == total_of(severity="ERROR") == total_of(severity="error") >= 1
    assert total_of(severity="all") == total and total_of(severity="All") == 0
    assert total_of(severity="it's") == 0
    assert total_of(device_ip="10.0.0.5") == total_of(device_ip="'10.0.0.5'") == 2
    assert total_of(device_ip="10.0.0.") == 0
    assert total_of(device_ip="x' OR '1'='1") == 0
    assert total_of(subsystem="OSPF") == 1
    assert total_of(hours=24) == total - 1 and total_of(hours=0) == total and total_of(hours=-5) == total
    assert total_of(hours="abc") == total
    assert total_of(search="50%_off") == 2
    assert total_of(search="50%") == 3
    assert total_of(search="neighbor's") == 1
    assert total_of(search="\\b") == total_of(search="b")
    rows = stack.sql("SELECT parsed_message, raw_message, subsystem FROM syslog_messages")
    for text in ("%", "_", "50%_OFF", "sale 5"):
        expected = sum(text.lower() in r["parsed_message"].lower() or text.lower() in r["raw_message"].lower() for r in rows)
        assert total_of(search=text) == expected, text

    paged = stack.json("/api/messages", pageSize=3, page=3)
    assert (len(paged["messages"]), paged["totalPages"]) == (2, 3)
    assert stack.json("/api/messages", pageSize=3, page=0)["messages"] == stack.json("/api/messages", pageSize=3)["messages"]
    assert stack.json("/api/messages", pageSize=0) == {"success": False, "error": "division by zero"}
    # Page sizes are bounded: neither a huge nor a negative size reads the whole table.
    assert stack.json("/api/messages", pageSize=10**9)["pageSize"] == 1000
    assert stack.json("/api/messages", pageSize=-1)["pageSize"] == 1000
    assert stack.json("/api/messages", page=2**62) == {"success": False, "error": "over- or underflow"}
    assert stack.json("/api/messages", hours=2**62) == {"success": False, "error": "over- or underflow"}
    assert stack.json("/api/messages", hours=2**40)["total"] == total
    assert stack.json("/api/messages", device_ip="'")["success"] is False
    assert total_of(subsystem="''") == sum(r["subsystem"] == "" for r in rows) >= 1

    stack.dashboard.program.wait_for_line("Executing query: SELECT id, timestamp, severity_name", timeout=10)
    stack.dashboard.program.wait_for_line("Added 8 messages to JSON array", timeout=10)
    assert "OR '1'='1" not in stack.dashboard.program.output  # values are bound, never written into the statement


def test_statistics_follow_inserts_and_read_only_summaries(stack):
    empty = stack.json("/api/statistics")
    assert empty == {"success": True, "total_messages": 0, "last_24h": 0, "total_devices": 0, "by_severity": {},
                     "by_device": [], "materialized": True, "cached": True}

    stack.receiver.logger("%LINK-3-UPDOWN: Interface Gi1/0/2, changed state to up", tag="sw1")
    stack.receiver.send("<187>%SYS-3-CPUHOG: task ran too long", source="127.0.0.3")
    stack.wait_messages(2)
    stack.insert(timestamp=stamp(datetime.timedelta(days=3)), device_ip="10.0.0.1", severity_level=2,
                 severity_name="CRITICAL", device_name="core-1")
    stack.insert(device_ip="10.0.0.1", severity_level=5, severity_name="CRITICAL")  # known name, other level
    for i in range(11):
        for _ in range(i + 1):
            stack.insert(device_ip=f"10.1.0.{i}", device_name=f"sw-{i}", severity_level=6, severity_name="INFO")

    doc = stack.json("/api/statistics")
    assert list(doc) == ["success", "total_messages", "last_24h", "total_devices", "by_severity", "by_device",
                         "materialized", "cached"]
    assert doc["total_messages"] == 4 + 66
    assert doc["last_24h"] == 3 + 66  # the 3-day-old row counts in the total only
    assert doc["total_devices"] == 2 + 1 + 11
    levels = {r["severity_name"]: r["severity_level"] for r in stack.sql("SELECT * FROM syslog_severity_summary")}
    assert levels["CRITICAL"] == 2
    assert list(doc["by_severity"]) == sorted(doc["by_severity"], key=lambda n: levels[n])
    assert doc["by_severity"]["CRITICAL"] == 2 and doc["by_severity"]["INFO"] >= 66
    assert len(doc["by_device"]) == 10
    assert doc["by_device"][0] == {"ip": "10.1.0.10", "name": "sw-10", "count": 11}
    assert [d["count"] for d in doc["by_device"]] == sorted((d["count"] for d in doc["by_device"]), reverse=True)
    device = stack.sql("SELECT * FROM syslog_device_summary WHERE device_ip = '10.0.0.1'")[0]
    assert (device["device_name"], device["message_count"]) == ("core-1", 2)  # a NULL name keeps the stored one

    # A counter that is not an integer is reported and the counts read before it are kept.
    stack.sql("UPDATE syslog_statistics SET stat_value = 'abc' WHERE stat_key = 'total_devices'")
    broken = stack.json("/api/statistics")
    assert broken["success"] and broken["total_devices"] == 0
    stack.dashboard.program.wait_for_line("Error reading statistics: invalid integer: 'abc'", timeout=10)


def test_devices_and_subsystems(stack):
    with __import__("sqlite3").connect(stack.db_path) as db:
        db.execute("INSERT INTO switches (name, ip, username, password) VALUES ('b-edge', '10.0.0.2', 'u', 'p'), "
                   "('a-core', '10.0.0.9', 'u', 'p'), ('a-core', '10.0.0.10', 'u', 'p')")
    stack.insert(device_ip="10.0.0.2", subsystem="LINK")
    stack.insert(device_ip="10.0.0.2", subsystem="LINK")
    stack.insert(device_ip="10.0.0.9", subsystem="")
    stack.insert(device_ip="10.0.0.9", subsystem=None)
    stack.insert(device_ip="10.0.0.9", subsystem="BGP")
    assert stack.json("/api/devices") == {"success": True, "devices": [
        {"ip": "10.0.0.10", "name": "a-core", "count": 0}, {"ip": "10.0.0.9", "name": "a-core", "count": 3},
        {"ip": "10.0.0.2", "name": "b-edge", "count": 2}]}
    assert stack.json("/api/subsystems") == {"success": True, "subsystems": [
        {"name": "BGP", "count": 1}, {"name": "LINK", "count": 2}]}
    assert requests.get(stack.url + "/api/devices").json() == {"success": False, "error": "Unauthorized"}
