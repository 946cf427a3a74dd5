"""Device queries against net-snmp's snmpd dressed up as a Cisco switch (sysDescr,
sysObjectID and Cisco CPU objects set in its configuration), over version 2c and version 3
users of several protocols. snmpd has HOST-RESOURCES, UCD-SNMP and IF-MIB of this host but
no ENTITY-MIB, BRIDGE-MIB, LLDP or CDP tables, which exercises the empty-table paths.
"""
import pytest

from snmpd_agent import SnmpdAgent

CISCO_DESCR = "Cisco IOS Software, C2960X Software (C2960X-UNIVERSALK9-M), Version 15.2(7)E4"


class CiscoSnmpd(SnmpdAgent):
    def _write_config(self):
        super()._write_config()
        with open(self.conf, "a") as f:
            f.write(f"sysdescr {CISCO_DESCR}\n")
            f.write("sysobjectid .1.3.6.1.4.1.9.1.1208\n")
            f.write("sysname lab-sw1\n")
            for arc, value in ((56, 12), (57, 10), (58, 9)):
                f.write(f"override .1.3.6.1.4.1.9.2.1.{arc}.0 unsigned {value}\n")


@pytest.fixture(scope="module")
def cisco(tmp_path_factory):
    agent = CiscoSnmpd(tmp_path_factory.mktemp("snmpd-cisco")).start()
    yield agent
    agent.stop()


# (version label, snmp-query options without the port)
def credentials(agent, kind):
    if kind == "v2c":
        return ["-c", agent.community]
    auth, priv = {"v3-sha256-aes": ("SHA-256", "AES"), "v3-md5-des": ("MD5", "DES"),
                  "v3-sha512-aes256": ("SHA-512", "AES-256")}[kind]
    return agent.v3_tool_args(auth, priv)


KINDS = ["v2c", "v3-sha256-aes", "v3-md5-des", "v3-sha512-aes256"]


def run(query, agent, kind, *args):
    return query("--port", agent.port, "--timeout", 3000, *credentials(agent, kind), *args)


def has_line(lines, text):
    return any(text in line for line in lines)


@pytest.mark.parametrize("kind", KINDS)
def test_system_group_vendor_and_connection_test(query, cisco, kind):
    out, _ = run(query, cisco, kind, "system", "127.0.0.1")
    assert out["success"], out["error"]
    assert [v["oid"] for v in out["varBinds"]] == [f"1.3.6.1.2.1.1.{i}.0" for i in range(1, 7)]
    assert out["varBinds"][0]["text"] == CISCO_DESCR
    assert out["varBinds"][4]["text"] == "lab-sw1"
    out, _ = run(query, cisco, kind, "detect", "127.0.0.1")
    assert (out["vendor"], out["meraki"], out["ciscoAppliance"]) == ("cisco", False, False)
    out, lines = run(query, cisco, kind, "test", "127.0.0.1")
    prefix = "Connected: " if kind == "v2c" else "Connected (v3): "
    assert out["success"] and out["message"] == prefix + CISCO_DESCR
    assert out["responseTimeMs"] > 0
    if kind == "v2c":
        assert lines == []  # the connection test prints nothing of its own


def test_connection_test_failures(query, cisco, silent_peer):
    out, _ = query("--port", silent_peer.port, "-c", "public", "test", "127.0.0.1")
    assert out["success"] is False
    assert out["message"].startswith("Failed after 1 attempts")
    assert out["responseTimeMs"] >= 2900  # the test's own single 3000 ms attempt
    out, _ = query("--port", cisco.port, *cisco.v3_tool_args("SHA-256", "AES", auth_password="wrong-pass-123"),
                   "test", "127.0.0.1")
    assert out["success"] is False and out["message"] != ""


@pytest.mark.parametrize("kind", ["v2c", "v3-sha256-aes"])
def test_cpu_memory_cisco_and_ucd(query, cisco, kind):
    v3 = kind != "v2c"
    tag = "[SNMP V3]" if v3 else "[SNMP]"
    out, lines = run(query, cisco, kind, "cpu-memory", "127.0.0.1", "cisco")
    assert [(v["oid"], v["text"]) for v in out["cpu"]["varBinds"]] == [
        ("1.3.6.1.4.1.9.2.1.56.0", "12"), ("1.3.6.1.4.1.9.2.1.57.0", "10"), ("1.3.6.1.4.1.9.2.1.58.0", "9")]
    assert not has_line(lines, "Vendor-specific CPU OIDs failed")
    # No ciscoMemoryPool table here: the memory check falls back to hrStorageTable.
    assert has_line(lines, f"{tag} Vendor-specific memory OIDs failed for cisco, trying HOST-RESOURCES-MIB...")
    assert out["memory"]["success"] and out["memory"]["varBinds"]
    assert all(v["oid"].startswith("1.3.6.1.2.1.25.2.3.1.") for v in out["memory"]["varBinds"])

    out, lines = run(query, cisco, kind, "ucd", "127.0.0.1")
    assert out["success"] and len(out["varBinds"]) == 8
    assert out["varBinds"][3]["oid"] == "1.3.6.1.4.1.2021.4.5.0" and out["varBinds"][3]["kind"] == "svkInteger"
    assert has_line(lines, f"{tag} UCD-SNMP-MIB query successful for 127.0.0.1 - got 8 values")

    # Mellanox without its own objects: HOST-RESOURCES CPU with UCD-SNMP-MIB memory.
    out, lines = run(query, cisco, kind, "cpu-memory", "127.0.0.1", "mellanox")
    if v3:
        assert has_line(lines, "[SNMP V3] Mellanox using HOST-RESOURCES CPU + UCD-SNMP-MIB memory")
        assert [v["oid"] for v in out["memory"]["varBinds"]][0] == "1.3.6.1.4.1.2021.4.5.0"
    else:
        assert has_line(lines, "[SNMP] Mellanox vendor OIDs not available, trying Onyx-specific OIDs...")
        assert has_line(lines, "[SNMP] Mellanox HOST-RESOURCES CPU + UCD-SNMP-MIB memory succeeded")
        assert "1.3.6.1.4.1.2021.4.5.0" in [v["oid"] for v in out["memory"]["varBinds"]]


@pytest.mark.parametrize("kind", ["v2c", "v3-sha256-aes"])
def test_interfaces(query, cisco, kind):
    out, _ = run(query, cisco, kind, "if-count", "127.0.0.1")
    assert out["success"] and out["varBinds"][0]["kind"] == "svkInteger"
    count = int(out["varBinds"][0]["text"])
    assert count >= 1
    out, _ = run(query, cisco, kind, "if-table", "127.0.0.1")
    descr = [v for v in out["varBinds"] if v["oid"].startswith("1.3.6.1.2.1.2.2.1.2.")]
    assert len(descr) == count
    assert "lo" in [v["text"] for v in descr]


@pytest.mark.parametrize("kind", ["v2c", "v3-sha256-aes"])
def test_tables_the_agent_lacks(query, cisco, kind):
    """Empty tables: version 2c walks succeed with no rows, version 3 walks fail with
    "No data returned", and each query shows the difference its own way."""
    v3 = kind != "v2c"
    out, _ = run(query, cisco, kind, "entity", "127.0.0.1")
    if v3:  # the class walk fails and no GET follows
        assert (out["success"], out["error"], out["varBinds"]) == (False, "No data returned", [])
    else:  # no chassis row: the eight columns are asked at index 1
        assert [v["oid"] for v in out["varBinds"]] == [f"1.3.6.1.2.1.47.1.1.1.1.{c}.1"
                                                       for c in (2, 7, 8, 9, 10, 11, 12, 13)]
        assert {v["kind"] for v in out["varBinds"]} <= {"svkNoSuchObject", "svkNoSuchInstance"}

    out, lines = run(query, cisco, kind, "mac-table", "127.0.0.1")
    if v3:
        assert (out["success"], out["error"]) == (False, "No data returned / No data returned")
        assert has_line(lines, "[SNMPv3] Standard bridge MIB failed, trying Q-Bridge MIB...")
    else:
        assert (out["success"], out["entries"]) == (True, [])
        assert has_line(lines, "[SNMP] MAC address table is empty")
        assert not has_line(lines, "Q-Bridge")

    out, lines = run(query, cisco, kind, "lldp", "127.0.0.1")
    tag = "[SNMPv3]" if v3 else "[SNMP]"
    assert has_line(lines, f"{tag} Got 0 LLDP local port descriptions")
    assert out["neighbors"] == [] and out["localPortNames"] == {}
    assert (out["success"], out["error"]) == ((False, "No data returned") if v3 else (True, ""))
    assert not has_line(lines, "Final LLDP neighbors")

    out, lines = run(query, cisco, kind, "cdp", "127.0.0.1")
    assert out["success"] == (not v3) and out["neighbors"] == []
    assert has_line(lines, "Getting CDP neighbors from 127.0.0.1") and not has_line(lines, "Found")

    out, _ = run(query, cisco, kind, "meraki", "127.0.0.1")
    assert out["serial"] == ""


@pytest.mark.parametrize("kind", ["v2c", "v3-sha256-aes"])
def test_arp_table(query, cisco, kind):
    tag = "[SNMPv3]" if kind != "v2c" else "[SNMP]"
    out, lines = run(query, cisco, kind, "arp", "127.0.0.1")
    assert has_line(lines, f"{tag} Getting ARP table from 127.0.0.1")
    # The host's own ARP cache: whatever it holds is well formed.
    for e in out["entries"]:
        assert e["mediaType"] == 3 and len(e["mac"]) == 17 and e["mac"] == e["mac"].upper()
    if out["success"] and out["entries"]:
        assert has_line(lines, f"{tag} Found {len(out['entries'])} ARP entries")
