"""Vendor and MAC enrichment through netmap-enrich against real peers: the two vendor web
services over HTTPS (throw-away CA), snmpsim agents on loopback port 161 serving ARP
tables, and a real netmap.db and snmp.db. Covers the look-up chain (built-in table, cache,
first service, fallback to the second, "Unknown"), the spacing of online look-ups, the
certificate check, the hourly cycle's expiry of old "Unknown" cache rows, and MACs from ARP
tables (v2c and v3) and host names feeding the vendor step of the same pass."""
import os
import sqlite3

import pytest

from enrichment_peers import ArpAgents, VendorServices, arp_rows, make_certs, run_driver


@pytest.fixture(scope="module")
def certs(tmp_path_factory):
    return make_certs(tmp_path_factory.mktemp("vendor-certs"))


@pytest.fixture
def services(certs):
    s = VendorServices(certs)
    yield s
    s.close()


def db(program_data, name, sql, params=()):
    con = sqlite3.connect(str(program_data / "Velmora" / name), timeout=30)
    try:
        rows = con.execute(sql, params).fetchall()
        con.commit()
        return rows
    finally:
        con.close()


def add_discovered(program_data, ip, mac=None, vendor=None, hostname=None, active=1):
    db(program_data, "netmap.db", "INSERT INTO discovered_devices (ip, mac_address, vendor, hostname, is_active) "
                                  "VALUES (?, ?, ?, ?, ?)", (ip, mac, vendor, hostname, active))


def vendors(program_data):
    return dict(db(program_data, "netmap.db", "SELECT ip, vendor FROM discovered_devices"))


def cache(program_data):
    return dict(db(program_data, "netmap.db", "SELECT oui, vendor FROM oui_cache"))


def test_lookup_chain_cache_and_spacing(program_data, services):
    run_driver(program_data, "--no-snmp", "counts")
    services.text["AA-BB-01"] = (200, "  Acme Widgets\r\n")
    services.json["AA-BB-02"] = "Json Corp"  # the text service answers 404
    services.text["AA-BB-03"] = (200, '{"errors":{"detail":"Not Found"}}')  # and the JSON one: found false
    add_discovered(program_data, "10.3.0.1", "00:00:0c:11:22:33")          # built-in table
    add_discovered(program_data, "10.3.0.2", "aa:bb:01:00:00:01")          # first service
    add_discovered(program_data, "10.3.0.3", "AA-BB-01-00-00-02", "")      # same OUI: from the cache
    add_discovered(program_data, "10.3.0.4", "aa:bb:02:00:00:01", "Unknown")  # second service
    add_discovered(program_data, "10.3.0.5", "aa:bb:03:00:00:01")          # nobody knows it
    add_discovered(program_data, "10.3.0.6", "aa:bb:03:00:00:02")          # cached "Unknown" meanwhile
    add_discovered(program_data, "10.3.0.7", "zz:zz:zz:00:00:01")          # no OUI
    add_discovered(program_data, "10.3.0.8", "aa:bb:04:00:00:01", active=0)  # inactive: not a candidate
    add_discovered(program_data, "10.3.0.9", "aa:bb:04:00:00:02", "Dell")  # has a vendor
    db(program_data, "netmap.db", "INSERT INTO discovery_progress (session_id, status) VALUES ('s-1', 'running')")

    counts, lines = run_driver(program_data, "--no-snmp", "gather", "s-1", env_extra=services.env())
    assert counts == {"mac_count": 0, "vendor_count": 4}
    assert vendors(program_data) == {
        "10.3.0.1": "Cisco", "10.3.0.2": "Acme Widgets", "10.3.0.3": "Acme Widgets", "10.3.0.4": "Json Corp",
        "10.3.0.5": None, "10.3.0.6": None, "10.3.0.7": None, "10.3.0.8": None, "10.3.0.9": "Dell"}
    assert cache(program_data) == {"00:00:0C": "Cisco", "AA:BB:01": "Acme Widgets", "AA:BB:02": "Json Corp",
                                   "AA:BB:03": "Unknown"}
    assert [(k, p) for k, p, _ in services.requests] == [
        ("text", "/AA-BB-01"), ("text", "/AA-BB-02"), ("json", "/v2/macs/AA-BB-02"),
        ("text", "/AA-BB-03"), ("json", "/v2/macs/AA-BB-03")]
    t = [when for _, _, when in services.requests]
    # Online look-ups begin at least 1.1 s apart; the second service follows 0.5 s after the first.
    assert t[1] - t[0] >= 1.0 and t[3] - t[1] >= 1.0
    assert t[2] - t[1] >= 0.45 and t[4] - t[3] >= 0.45
    for text in ["[Enrichment] Found 7 devices needing vendor lookup",
                 "[Vendor Lookup] Found in built-in database: 00:00:0C -> Cisco",
                 "[OUI Lookup] localhost SUCCESS: AA:BB:01 -> Acme Widgets",
                 "[Vendor Lookup] Found in cache: AA:BB:01 -> Acme Widgets",
                 "[OUI Lookup] localhost ERROR: 404 Not Found",
                 "[OUI Lookup] localhost SUCCESS: AA:BB:02 -> Json Corp",
                 "[OUI Lookup] All APIs failed for: AA:BB:03",
                 "[Vendor Lookup] API returned nothing, caching as Unknown",
                 "[Vendor Lookup] Previously marked as Unknown in cache, skipping API lookup",
                 "[Vendor Lookup] Invalid MAC format: zz:zz:zz:00:00:01",
                 "[Enrichment] Set vendor for 10.3.0.4 (aa:bb:02:00:00:01) -> Json Corp",
                 "[Enrichment] Vendor enrichment: 4/7 devices",
                 "[Enrichment] Complete: MAC=0, Vendor=4"]:
        assert any(text in line for line in lines), text
    assert sum("Rate limiting: sleeping" in line for line in lines) == 2
    assert db(program_data, "netmap.db", "SELECT progress, stage, message, status FROM discovery_progress") == [
        (95, "Gathering additional data", "Additional data gathering complete", "running")]

    # A second pass asks nobody: the cache answers or blocks every OUI.
    counts, lines = run_driver(program_data, "--no-snmp", "gather", env_extra=services.env())
    assert counts == {"mac_count": 0, "vendor_count": 0}
    assert len(services.requests) == 5
    assert "[Enrichment] Found 3 devices needing vendor lookup" in "\n".join(lines)


def test_untrusted_certificate_is_refused(program_data, certs):
    services = VendorServices(certs, cert="untrusted")
    try:
        services.text["AA-BB-07"] = (200, "Should Not Be Read")
        run_driver(program_data, "--no-snmp", "counts")
        answer, lines = run_driver(program_data, "--no-snmp", "lookup", "aa:bb:07:00:00:01",
                                   env_extra=services.env())
        assert answer == [""]
        errors = [line for line in lines if "[OUI Lookup] localhost ERROR:" in line]
        assert len(errors) == 2, lines
        assert services.requests == []  # no request crossed the refused handshake
        assert cache(program_data) == {"AA:BB:07": "Unknown"}
    finally:
        services.close()


def test_cycle_expires_old_unknown_rows_only(program_data, services):
    run_driver(program_data, "--no-snmp", "counts")
    services.text["AA-BB-05"] = (200, "Fresh Vendor")
    services.text["AA-BB-06"] = (200, "Must Stay Unasked")
    db(program_data, "netmap.db", "INSERT INTO oui_cache (oui, vendor, created_at) VALUES "
                                  "('AA:BB:05', 'Unknown', datetime('now', '-25 hours')), "
                                  "('AA:BB:06', 'Unknown', datetime('now', '-23 hours')), "
                                  "('AA:BB:08', 'Old Name', datetime('now', '-90 days'))")
    add_discovered(program_data, "10.4.0.1", "aa:bb:05:00:00:01", "Unknown")
    add_discovered(program_data, "10.4.0.2", "aa:bb:06:00:00:01", "unknown")
    add_discovered(program_data, "10.4.0.3", None, "Unknown")  # no MAC: never reset
    add_discovered(program_data, "10.4.0.4", "aa:bb:08:00:00:01")

    done, lines = run_driver(program_data, "--no-snmp", "cycle", env_extra=services.env())
    assert done is True
    text = "\n".join(lines)
    for expected in ["[Vendor Enrichment] Starting periodic enrichment cycle...",
                     "[Vendor Enrichment] Cleared old 'Unknown' cache entries",
                     "[Vendor Enrichment] Reset 2 devices for re-enrichment",
                     "[Vendor Enrichment] Enrichment complete: MAC=0, Vendor=2"]:
        assert expected in text
    assert vendors(program_data) == {"10.4.0.1": "Fresh Vendor", "10.4.0.2": None, "10.4.0.3": "Unknown",
                                     "10.4.0.4": "Old Name"}
    assert [p for _, p, _ in services.requests] == ["/AA-BB-05"]
    rows = dict((oui, (vendor, age)) for oui, vendor, age in db(
        program_data, "netmap.db", "SELECT oui, vendor, CAST(ROUND((julianday('now') - julianday(created_at)) * 24) AS INTEGER) "
                                   "FROM oui_cache"))
    assert rows == {"AA:BB:05": ("Fresh Vendor", 0), "AA:BB:06": ("Unknown", 23), "AA:BB:08": ("Old Name", 2160)}

    # Nothing left to reset: no "Reset" line.
    _, lines = run_driver(program_data, "--no-snmp", "cycle", env_extra=services.env())
    assert not any("Reset" in line for line in lines)


@pytest.mark.skipif(os.getuid() != 0, reason="the ARP tables are read on UDP port 161, which needs root")
def test_macs_from_arp_tables_and_host_names(program_data, services):
    agents = ArpAgents({
        "inet": arp_rows([(1, "10.5.0.1", "00000C000001"), (2, "10.5.0.2", "AABB01000001"),
                          (1, "10.5.0.3", "001122334455")]),
        "core": arp_rows([(3, "10.5.0.2", "00000C0000AA")]),
        "backup": arp_rows([(1, "10.5.0.4", "00000C0000BB")]),
    }).start()
    try:
        run_driver(program_data, "counts")  # makes netmap.db and snmp.db
        hosts = agents.hosts
        ids = {}
        for role, ip in [("inet", hosts["inet"]), ("second", "127.0.0.99"), ("core", hosts["core"]),
                         ("backup", hosts["backup"])]:
            db(program_data, "netmap.db", "INSERT INTO map_devices (ip, name, device_type) VALUES (?, ?, 'router')",
               (ip, role))
            ids[role] = db(program_data, "netmap.db", "SELECT id FROM map_devices WHERE name = ?", (role,))[0][0]
        db(program_data, "netmap.db", "UPDATE topology_config SET internet_device_id = ?, "
                                      "secondary_internet_device_id = ?, core_switch_id = ?, backup_core_id = ?",
           (ids["inet"], ids["second"], ids["core"], ids["backup"]))
        db(program_data, "snmp.db", "INSERT INTO snmp_devices (ip, name, snmp_community, snmp_version, snmp_port) "
                                    "VALUES (?, 'inet', 'inet', '2c', 9999), (?, 'core', 'core', 'v2c', 9999)",
           (hosts["inet"], hosts["core"]))
        db(program_data, "snmp.db", "INSERT INTO snmp_devices (ip, name, snmp_version, v3_user, v3_auth_protocol, "
                                    "v3_auth_password, v3_priv_protocol, v3_priv_password) "
                                    "VALUES (?, 'backup', '3', ?, 'sha', ?, 'aes', ?)",
           (hosts["backup"], "simuser", agents.auth_password, agents.priv_password))
        for ip, host in [("10.5.0.1", None), ("10.5.0.2", None), ("10.5.0.4", None),
                         ("10.5.0.8", "plain-host"), ("10.5.0.9", "SEP0011AABBCCDD")]:
            add_discovered(program_data, ip, hostname=host)
        add_discovered(program_data, "MAC:00:00:0c:00:00:77")

        counts, lines = run_driver(program_data, "gather", env_extra=services.env(), timeout=180)
        macs = dict(db(program_data, "netmap.db", "SELECT ip, mac_address FROM discovered_devices"))
        assert macs == {"10.5.0.1": "00:00:0C:00:00:01", "10.5.0.2": "00:00:0C:00:00:AA",
                        "10.5.0.4": "00:00:0C:00:00:BB", "10.5.0.8": None, "10.5.0.9": "00:11:AA:BB:CC:DD",
                        "MAC:00:00:0c:00:00:77": None}
        # The three ARP MACs are Cisco's; 00:11:AA is asked online and known nowhere.
        assert counts == {"mac_count": 4, "vendor_count": 3}
        text = "\n".join(lines)
        for expected in ["[Enrichment] Found 5 devices needing MAC addresses",
                         "[Enrichment] Querying ARP tables from 4 L3 devices",
                         "[Enrichment] No SNMP config found for 127.0.0.99 - skipping",
                         "[Enrichment] Got 3 ARP entries from inet",
                         "[Enrichment] Got 1 ARP entries from backup",
                         "[Enrichment] Combined ARP table has 4 entries",
                         "[Enrichment] Set MAC for 10.5.0.2 -> 00:00:0C:00:00:AA",
                         "[Enrichment] ARP enrichment: 3/5 devices",
                         "[Enrichment] Extracted MAC from hostname: SEP0011AABBCCDD -> 00:11:AA:BB:CC:DD",
                         "[Enrichment] Hostname extraction: 1/2 devices",
                         "[Enrichment] Vendor enrichment: 3/4 devices",
                         "[Enrichment] Complete: MAC=4, Vendor=3"]:
            assert expected in text, expected
        assert [p for _, p, _ in services.requests] == ["/00-11-AA", "/v2/macs/00-11-AA"]
    finally:
        agents.cleanup()


def test_dashboard_runs_the_enrichment_thread(program_data, services):
    from harness import start_dashboard

    run_driver(program_data, "--no-snmp", "counts")
    services.text["AA-BB-09"] = (200, "Thread Vendor")
    add_discovered(program_data, "10.6.0.1", "00:00:0c:00:00:01")
    add_discovered(program_data, "10.6.0.2", "aa:bb:09:00:00:01", "Unknown")
    d = start_dashboard(program_data, env_extra=services.env())
    try:
        d.program.wait_for_line("[Vendor Enrichment] ✓ Background enrichment started (runs every hour)")
        d.program.wait_for_line("[Vendor Enrichment] Background thread started")
        # The first cycle begins 30 s after the thread starts.
        d.program.wait_for_line("[Vendor Enrichment] Starting periodic enrichment cycle...", timeout=45)
        d.program.wait_for_line("[Vendor Enrichment] Enrichment complete: MAC=0, Vendor=2", timeout=30)
    finally:
        d.stop()
    assert vendors(program_data) == {"10.6.0.1": "Cisco", "10.6.0.2": "Thread Vendor"}
    assert [p for _, p, _ in services.requests] == ["/AA-BB-09"]


def test_redirects_are_followed_five_times_at_most(program_data, services):
    run_driver(program_data, "--no-snmp", "counts")
    services.text["AA-BB-0A"] = (302, "", "/AA-BB-0B")
    services.text["AA-BB-0B"] = (200, "Redirected Vendor")
    services.text["AA-BB-0C"] = (301, "", "/AA-BB-0C")  # a loop
    answer, lines = run_driver(program_data, "--no-snmp", "lookup", "aa:bb:0a:00:00:01", "aa:bb:0c:00:00:01",
                               env_extra=services.env())
    assert answer == ["Redirected Vendor", ""]
    assert [p for _, p, _ in services.requests] == ["/AA-BB-0A", "/AA-BB-0B"] + ["/AA-BB-0C"] * 6 + [
        "/v2/macs/AA-BB-0C"]
    assert "[OUI Lookup] localhost ERROR: too many redirects" in lines
    assert cache(program_data) == {"AA:BB:0A": "Redirected Vendor", "AA:BB:0C": "Unknown"}
