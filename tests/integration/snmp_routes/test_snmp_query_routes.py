"""Ad-hoc SNMP requests from the pages (connection test, typed GET of one OID, GET of a
list, walk) against snmpd's static subtree and the net-snmp tools' view of it."""
import pytest

from snmp_data import api
from snmpd_agent import STATIC_ROOT, TABLE_ROWS, free_udp_port


@pytest.fixture
def ask(snmp_dash, admin_s, agent):
    def post(route, **body):
        return api(admin_s, snmp_dash, "POST", "/api/snmp/" + route,
                   json={"ip": "127.0.0.1", "community": agent.community, "port": agent.port, **body})
    return post


def test_connection_test_and_its_required_keys(ask, snmp_dash, admin_s, agent):
    ok = ask("test")
    assert ok["success"] and ok["message"].startswith("Connected: ") and isinstance(ok["response_time_ms"], float)
    missing = api(admin_s, snmp_dash, "POST", "/api/snmp/test", json={"ip": "127.0.0.1", "port": agent.port})
    assert missing == {"success": False, "error": "key not found: community"}
    # A community of another JSON kind takes "public", which this agent refuses.
    wrong = ask("test", community=None)
    assert wrong["success"] is False and wrong["message"] and "response_time_ms" in wrong


def test_query_oid_renders_every_kind(ask):
    cases = [
        (f"{STATIC_ROOT}.1.1.0", "svkInteger", -42),
        (f"{STATIC_ROOT}.1.2.0", "svkString", "hello world"),
        (f"{STATIC_ROOT}.1.3.0", "svkCounter32", 4294967295),
        (f"{STATIC_ROOT}.1.5.0", "svkGauge32", 7),
        (f"{STATIC_ROOT}.1.6.0", "svkTimeTicks", 123456789),
        (f"{STATIC_ROOT}.1.8.0", "svkOid", "1.3.6.1.4.1.200.16384.4294967295"),
        (f"{STATIC_ROOT}.1.9.0", "svkString", ""),
        ("1.3.6.1.2.1.4.20.1.1.127.0.0.1", "svkIpAddress", "127.0.0.1"),
        (f"{STATIC_ROOT}.1.77.0", None, None),
    ]
    for oid, kind, value in cases:
        reply = ask("query-oid", oid=oid)
        assert reply["success"] and reply["error"] == "", reply
        [binding] = reply["data"]
        assert binding["oid"] == oid and list(binding) == ["oid", "type", "value"]
        if kind is None:  # an object the agent does not have
            assert (binding["type"], binding["value"]) in [("svkNoSuchObject", "NoSuchObject"),
                                                           ("svkNoSuchInstance", "NoSuchInstance")]
        else:
            assert (binding["type"], binding["value"]) == (kind, value)
    hc = ask("query-oid", oid="1.3.6.1.2.1.31.1.1.1.6.1")["data"][0]
    assert hc["type"] == "svkCounter64" and isinstance(hc["value"], int)

    assert ask("query-oid", oid="1.3.x.1") == {"success": False, "error": "invalid unsigned integer: x"}
    refused = ask("query-oid", oid="1.3.6.1.2.1.1.1.0", community="nobody")
    assert refused["success"] is False and refused["error"] and refused["data"] == []


def test_get_list_and_walk(ask, snmp_dash, admin_s, agent):
    got = ask("get", oids=[f"{STATIC_ROOT}.1.1.0", f"{STATIC_ROOT}.1.6.0", f"{STATIC_ROOT}.1.8.0"])
    assert got["success"] and isinstance(got["response_time_ms"], float)
    assert [(b["oid"], b["type"]) for b in got["data"]] == [
        (f"{STATIC_ROOT}.1.1.0", "svkInteger"), (f"{STATIC_ROOT}.1.6.0", "svkTimeTicks"),
        (f"{STATIC_ROOT}.1.8.0", "svkOid")]
    assert got["data"][0]["value"] == "-42" and list(got["data"][0]) == ["oid", "value", "type"]
    assert got["data"][2]["value"] == "1.3.6.1.4.1.200.16384.4294967295"
    assert ask("get", oids="1.3.6")["success"] is False
    assert api(admin_s, snmp_dash, "POST", "/api/snmp/get", json={
        "ip": "127.0.0.1", "community": agent.community, "port": agent.port}) == {
        "success": False, "error": "key not found: oids"}

    walked = ask("walk", oid=f"{STATIC_ROOT}.2.1.2")
    assert walked["success"] and walked["count"] == TABLE_ROWS == len(walked["data"])
    assert walked["data"][0] == {"oid": f"{STATIC_ROOT}.2.1.2.1", "value": "row-001 x", "type": "svkString"}
    system = ask("walk", oid=None)  # not a text: the system group
    assert system["success"] and all(b["oid"].startswith("1.3.6.1.2.1.1.") for b in system["data"])
    assert system["count"] >= 7
    closed = ask("walk", oid="1.3.6.1.2.1.1", port=free_udp_port())  # nothing listens there
    assert closed["success"] is False and closed["error"]
