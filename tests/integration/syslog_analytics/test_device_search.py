"""GET /api/syslog/device/<address> over messages from the receiver and fixture rows."""
import requests


def test_device_search_matches_limits_and_errors(stack):
    stack.receiver.send("<187>%LINK-3-UPDOWN: Interface Gi0/1, changed state to down", source="127.0.0.2")
    stack.wait_messages(1)
    stack.insert(device_ip="10.0.0.1", device_name="Core-1", parsed_message="it's up", timestamp="2030-01-01 00:00:01")
    stack.insert(device_ip="10.0.0.15", device_name="score", subsystem="SYS")
    stack.insert(device_ip="110.0.0.1", hostname="edge-9")
    stack.insert(device_ip="10.0.0.2", device_name="coxe")
    for _ in range(60):
        stack.insert(device_ip="10.5.5.5", device_name="bulk")

    def search(ip, **params):
        r = stack.get("/api/syslog/device/" + ip, **params)
        return r.status_code, r.json()

    status, doc = search("10.0.0.1")
    assert status == 200
    assert list(doc) == ["success", "logs", "query", "count"]
    assert doc["query"] == {"deviceIp": "10.0.0.1", "deviceName": "", "limit": 50}
    assert [l["device_ip"] for l in doc["logs"]] == ["10.0.0.1", "10.0.0.15", "110.0.0.1"]
    first = doc["logs"][0]
    assert list(first) == ["id", "timestamp", "device_ip", "severity", "subsystem", "message", "device_name",
                           "hostname"]
    assert (first["message"], first["subsystem"], first["hostname"], first["device_name"]) == \
        ("its up", "NULL", "", "Core-1")
    assert isinstance(first["id"], int) and doc["count"] == 3

    _, by_name = search("", name="core")
    assert {l["device_name"] for l in by_name["logs"]} == {"Core-1", "score"}
    _, wildcard = search("", name="C_xE")
    assert {l["device_name"] for l in wildcard["logs"]} == {"coxe"}
    _, host = search("", name="edge-9")
    assert [l["device_ip"] for l in host["logs"]] == ["110.0.0.1"]
    _, either = search("127.0.0.2", name="score")
    assert {l["device_ip"] for l in either["logs"]} == {"127.0.0.2", "10.0.0.15"}

    for limit, used in (("0", 1), ("-4", 1), ("1000", 500), ("abc", 50), ("7", 7)):
        _, d = search("10.5.5.5", limit=limit)
        assert d["query"]["limit"] == used and d["count"] == min(used, 60), limit

    status, none = search("")
    assert status == 500
    assert none == {"success": False, "logs": [], "query": {"deviceIp": "", "deviceName": "", "limit": 50},
                    "error": "No search criteria provided (deviceIp or deviceName required)"}
    _, injected = search("x' OR '1'='1")
    assert injected["success"] and injected["logs"] == []

    r = requests.get(stack.url + "/api/syslog/device/10.0.0.1", timeout=10)
    assert r.status_code == 401 and r.json() == {"success": False, "error": "Unauthorized"}
    for line in ("[SYSLOG-DEVICE] Search patterns: IP='%10.0.0.1%' Name='%'", "[SYSLOG-DEVICE] Found 3 logs",
                 "[SYSLOG-DEVICE] Error: No search criteria provided"):
        stack.dashboard.program.wait_for_line(line, timeout=10)
