"""The poller-wide SNMP settings file and the routes that test settings, switch the engine's
debug output and show the overview and diagnostics, against net-snmp's snmpd."""
import json
import os
import stat

import pytest

from harness import start_dashboard
from inventory import db_execute, signed_in_as
from snmp_data import api, monitored_device, point_at_agent, snmp_rows
from snmpd_agent import AUTH_PASSWORD, PRIV_PASSWORD, user_name

MASK = "********"


def test_config_default_then_secrets_masked_encrypted_and_kept_when_sent_back(snmp_dash, admin_s, agent):
    d = snmp_dash
    reply = api(admin_s, d, "GET", "/api/snmp/config")
    assert reply == {"success": True, "config": {
        "version": "none", "v2c_community_read": MASK, "v2c_community_write": "", "port": 161, "timeout": 5,
        "retries": 2, "poll_interval": 300, "auto_start_poller": True}}
    assert not (d.bin_dir / "snmp_config.json").exists()

    _, dev = monitored_device(admin_s, d, "core-1", "10.9.0.1")
    point_at_agent(d, dev, agent, community="wrong")
    assert not api(admin_s, d, "POST", f"/api/snmp/devices/{dev}/test")["success"]

    posted = {"version": "v2c", "v2c_community_read": agent.community, "v2c_community_write": "w-secret",
              "port": agent.port, "poll_interval": 120, "v3_auth_password": "", "extra": [1, 2]}
    reply = api(admin_s, d, "POST", "/api/snmp/config", json=posted)
    assert reply == {"success": True, "message": "Configuration saved and applied to 1 devices", "devices_updated": 1}
    path = d.bin_dir / "snmp_config.json"
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    d.program.wait_for_line("[SNMP Config] Reloaded V3 trap credentials")
    text = path.read_text()
    assert agent.community not in text and "w-secret" not in text
    stored = json.loads(text)
    assert stored["v2c_community_read"].startswith("ENC:") and stored["extra"] == [1, 2]

    shown = api(admin_s, d, "GET", "/api/snmp/config")["config"]
    assert shown["v2c_community_read"] == MASK and shown["v2c_community_write"] == MASK
    assert shown["v3_auth_password"] == "" and shown["poll_interval"] == 120 and shown["extra"] == [1, 2]
    row = snmp_rows(d, "SELECT snmp_version, snmp_port, poll_interval FROM snmp_devices WHERE id = ?", (dev,))[0]
    assert row == ("v2c", agent.port, 120)
    # The device now carries the agent's community: its test passes.
    assert api(admin_s, d, "POST", f"/api/snmp/devices/{dev}/test")["success"]

    # The page sends the masks back with another interval: the stored community is kept.
    shown["poll_interval"] = 600
    assert api(admin_s, d, "POST", "/api/snmp/config", json=shown)["success"]
    assert api(admin_s, d, "POST", f"/api/snmp/devices/{dev}/test")["success"]
    assert api(admin_s, d, "GET", "/api/snmp/config")["config"]["v2c_community_write"] == MASK

    # A settings test with the masks it was shown uses the stored community.
    tested = api(admin_s, d, "POST", "/api/snmp/test-config", json={**shown, "test_ip": "127.0.0.1"})
    assert tested["success"], tested

    # The device list never shows the community either.
    listed = api(admin_s, d, "GET", "/api/snmp/devices")["data"][0]
    assert listed["snmp_community"] == MASK and agent.community not in json.dumps(listed)

    # An empty object applies the defaults to every device; "none" switches them all off.
    assert api(admin_s, d, "POST", "/api/snmp/config", json={})["devices_updated"] == 1
    assert path.exists() and json.loads(path.read_text()) == {}
    assert snmp_rows(d, "SELECT snmp_version, snmp_port, poll_interval FROM snmp_devices")[0] == ("v2c", 161, 300)
    api(admin_s, d, "POST", "/api/snmp/config", json={"version": "none"})
    assert snmp_rows(d, "SELECT snmp_version FROM snmp_devices")[0] == ("none",)

    viewer = signed_in_as(d, admin_s, "viewer")
    assert api(viewer, d, "POST", "/api/snmp/config", json={}) == {"success": False,
                                                                    "error": "You have read-only access"}
    assert api(viewer, d, "GET", "/api/snmp/config")["success"]
    before = (d.bin_dir / "snmp_config.json").read_text()
    bad = api(admin_s, d, "POST", "/api/snmp/config", data="{oops", headers={"Content-Type": "application/json"})
    assert bad["success"] is False and bad["error"]
    assert (d.bin_dir / "snmp_config.json").read_text() == before


@pytest.mark.parametrize("interval", [2**62, 2**63 - 1])
def test_an_interval_too_large_for_milliseconds_is_refused_and_snmp_still_starts(
        snmp_dash, admin_s, program_data, interval):
    d = snmp_dash
    monitored_device(admin_s, d, "core-1", "10.9.0.1")
    kept = {"version": "v2c", "poll_interval": 120}
    assert api(admin_s, d, "POST", "/api/snmp/config", json=kept)["success"]
    assert api(admin_s, d, "POST", "/api/snmp/config", json={"version": "v2c", "poll_interval": interval}) == {
        "success": False, "error": "poll_interval is too large"}
    assert json.loads((d.bin_dir / "snmp_config.json").read_text()) == kept
    assert snmp_rows(d, "SELECT poll_interval FROM snmp_devices") == [(120,)]
    d.stop()
    # The file left behind still lets the next start make its poller.
    again = start_dashboard(program_data, bin_dir=d.bin_dir)
    try:
        again.program.wait_for_line("[SNMP] ✅ SNMP subsystem initialized successfully")
    finally:
        again.stop()


def test_settings_test_v2c_v3_and_its_refusals(snmp_dash, admin_s, agent):
    d = snmp_dash

    def test_config(body):
        return api(admin_s, d, "POST", "/api/snmp/test-config", json=body)

    ok = test_config({"test_ip": "127.0.0.1", "port": agent.port, "v2c_community_read": agent.community})
    assert ok["success"] and ok["message"].startswith("Connected: Linux") and isinstance(ok["response_time_ms"], int)
    assert agent.community not in d.program.output  # the console names no community
    # "V3" is not "v3": the v2c test runs, with the default community "public".
    upper = test_config({"test_ip": "127.0.0.1", "port": agent.port, "version": "V3", "v3_username": "x"})
    assert not upper["success"] and "v3" not in upper["error"].lower()

    base = {"test_ip": "127.0.0.1", "port": agent.port, "version": "v3"}
    cases = [
        ({}, "SNMPv3 username required"),
        ({"v3_username": "u", "v3_security_level": "authNoPriv"},
         "SNMPv3 authentication password required for security level authNoPriv"),
        ({"v3_username": "u", "v3_auth_password": "a"}, "SNMPv3 privacy password required for authPriv security level"),
    ]
    for extra, error in cases:
        assert test_config({**base, **extra}) == {"success": False, "error": error}
    v3 = test_config({**base, "v3_user": user_name("SHA-256", "AES"), "v3_auth_protocol": "sha-256",
                      "v3_auth_password": AUTH_PASSWORD, "v3_priv_protocol": "AES", "v3_priv_password": PRIV_PASSWORD})
    assert v3["success"] and v3["message"].startswith("Connected (v3): "), v3
    # authNoPriv needs no privacy password; noAuthNoPriv needs neither.
    assert test_config({**base, "v3_username": user_name("MD5", None), "v3_auth_protocol": "MD5",
                        "v3_auth_password": AUTH_PASSWORD, "v3_security_level": "authNoPriv"})["success"]
    assert test_config({**base, "v3_username": "u_noauth", "v3_security_level": "noAuthNoPriv"})["success"]
    wrong = test_config({**base, "v3_username": user_name("SHA", "AES"), "v3_auth_password": "wrong-pass-1",
                         "v3_priv_password": "wrong-pass-2"})
    assert not wrong["success"] and wrong["error"]
    assert AUTH_PASSWORD not in d.program.output and "wrong-pass-1" not in d.program.output

    assert test_config({"port": agent.port}) == {"success": False, "error": "Test IP address required"}
    bad = admin_s.post(d.url + "/api/snmp/test-config", data="{nope", headers={"Content-Type": "application/json"},
                       timeout=30).json()
    assert not bad["success"] and bad["error"].startswith("Invalid request: ")


def test_debug_switch_stats_sync_and_diagnostics(snmp_dash, admin_s):
    d = snmp_dash
    assert api(admin_s, d, "GET", "/api/snmp/debug") == {"success": True, "debug_enabled": True}
    assert api(admin_s, d, "POST", "/api/snmp/debug", json={"enabled": False}) == {"success": True,
                                                                                    "debug_enabled": False}
    assert api(admin_s, d, "GET", "/api/snmp/debug")["debug_enabled"] is False
    # A value that is not a boolean counts as on.
    assert api(admin_s, d, "POST", "/api/snmp/debug", json={"enabled": "no"})["debug_enabled"] is True
    viewer = signed_in_as(d, admin_s, "viewer")
    assert api(viewer, d, "POST", "/api/snmp/debug", json={"enabled": False})["error"] == "You have read-only access"

    assert api(admin_s, d, "GET", "/api/debug/last-add") == {"success": False,
                                                             "error": "No debug file found - add a device first"}
    monitored_device(admin_s, d, "a-1", "10.9.1.1")
    monitored_device(admin_s, d, "a-2", "10.9.1.2")
    last = api(admin_s, d, "GET", "/api/debug/last-add")
    assert last["success"] and "a-2" in last["debug"]

    stats = api(admin_s, d, "GET", "/api/snmp/stats")
    assert stats["success"] and stats["data"]["total_devices"] == 2 and "active_alerts" in stats["data"]

    # A device written straight into switches.db arrives with the manual sync.
    db_execute(d, "INSERT INTO switches (name, ip, username, password) VALUES ('direct', '10.9.1.3', 'u', 'p')")
    assert api(viewer, d, "POST", "/api/snmp/sync-all")["error"] == "You have read-only access"
    assert api(admin_s, d, "POST", "/api/snmp/sync-all") == {"success": True, "message": "Manual sync completed",
                                                             "switches_db": 3, "snmp_db": 3}
    status = api(admin_s, d, "GET", "/api/debug/snmp-status")["status"]
    assert status["snmp_db_initialized"] is True and status["snmp_devices_count"] == 3
    assert status["switches_count"] == 3
