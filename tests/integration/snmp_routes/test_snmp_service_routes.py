"""Routes over the running poller and trap receiver: poller status, start and stop,
immediate polls that the poller thread serves against snmpd, inventory and MAC table polls,
the trap receiver's control, and trap filters that take effect in the running receiver at
once (a trap sent with net-snmp's snmptrap)."""
import subprocess

import requests

from inventory import signed_in_as, wait_until
from snmp_data import api, monitored_device, point_at_agent, snmp_exec, snmp_rows

READ_ONLY = {"success": False, "error": "You have read-only access"}


def test_poller_control_status_and_polls(snmp_dash, admin_s, agent):
    d = snmp_dash
    viewer = signed_in_as(d, admin_s, "viewer")
    _, dev = monitored_device(admin_s, d, "polled", "10.6.0.1")
    _, off = monitored_device(admin_s, d, "switched-off", "10.6.0.2")
    point_at_agent(d, dev, agent)
    snmp_exec(d, "UPDATE snmp_devices SET snmp_version = 'none' WHERE id = ?", (off,))

    status = api(viewer, d, "GET", "/api/snmp/poller/status")
    assert status["success"] and status["data"]["state"] == "psRunning"
    assert set(status["data"]) == {"state", "poll_interval_ms", "last_poll_time", "global_community", "global_version"}
    assert status["data"]["global_community"] in ("", "********")
    assert api(viewer, d, "GET", "/api/snmp/stats")["data"]["poller"]["state"] == "psRunning"

    # An immediate poll of one device is served by the poller thread.
    assert api(viewer, d, "POST", "/api/snmp/poll", json={"device_id": dev}) == READ_ONLY
    assert api(admin_s, d, "POST", "/api/snmp/poll", json={"device_id": dev}) == {
        "success": True, "message": f"Poll triggered for device {dev}"}
    wait_until(lambda: snmp_rows(d, "SELECT status FROM snmp_devices WHERE id = ?", (dev,))[0][0] == "online",
               timeout=60, message="the device polled online")
    for other in (0, -3):
        assert api(admin_s, d, "POST", "/api/snmp/poll", json={"device_id": other})["message"] == \
            "Poll triggered for all devices"
    assert api(admin_s, d, "POST", "/api/snmp/poll", json={}) == {"success": False,
                                                                  "error": "key not found: device_id"}

    # The inventory of every polled device is queued; a device set to "none" is not.
    r = requests.post(d.url + "/api/snmp/poll-all-inventory", data="", timeout=30)
    assert r.status_code == 401 and r.json() == {"success": False, "error": "Unauthorized"}
    assert api(viewer, d, "POST", "/api/snmp/poll-all-inventory") == READ_ONLY
    assert api(admin_s, d, "POST", "/api/snmp/poll-all-inventory") == {
        "success": True, "message": "Inventory poll queued for 1 devices.", "queued_count": 1}
    assert api(admin_s, d, "POST", f"/api/snmp/devices/{dev}/poll-inventory") == {
        "success": True, "message": "Inventory poll queued. Data will update shortly."}
    wait_until(lambda: api(viewer, d, "GET", f"/api/snmp/devices/{dev}/inventory")["data"], timeout=60,
               message="the queued inventory read")
    assert api(admin_s, d, "POST", "/api/snmp/devices/98765/poll-inventory") == {"success": False,
                                                                                "error": "Device not found"}
    assert api(viewer, d, "POST", f"/api/snmp/devices/{dev}/poll-inventory") == READ_ONLY

    # snmpd has no forwarding table: the poll answers, with nothing found.
    assert api(viewer, d, "POST", f"/api/snmp/devices/{dev}/poll-mac-table") == READ_ONLY
    mac = api(admin_s, d, "POST", f"/api/snmp/devices/{dev}/poll-mac-table")
    assert mac == {"success": True, "message": "MAC table polled successfully", "count": 0}
    assert api(admin_s, d, "POST", "/api/snmp/devices/98765/poll-mac-table") == {"success": False,
                                                                                "error": "Device not found"}

    # Settings saved reach the running poller.
    assert api(admin_s, d, "POST", "/api/snmp/config", json={"version": "v2c", "poll_interval": 120})["success"]
    assert api(viewer, d, "GET", "/api/snmp/poller/status")["data"]["poll_interval_ms"] == 120000
    d.program.wait_for_line("[SNMP Config] Updated global config - version: v2c, poll_interval: 120")

    assert api(viewer, d, "POST", "/api/snmp/poller/stop") == READ_ONLY
    assert api(admin_s, d, "POST", "/api/snmp/poller/stop") == {"success": True, "message": "Poller stopped"}
    assert api(admin_s, d, "POST", "/api/snmp/poller/stop")["message"] == "Poller stopped"
    assert api(viewer, d, "GET", "/api/snmp/poller/status")["data"]["state"] == "psStopped"
    assert api(admin_s, d, "POST", "/api/snmp/poller/start") == {"success": True, "message": "Poller started"}
    assert api(viewer, d, "GET", "/api/snmp/poller/status")["data"]["state"] == "psRunning"


def send_trap(agent, port, community, trap_oid="1.3.6.1.6.3.1.1.5.3"):
    subprocess.run(["snmptrap", "-v2c", "-c", community, f"127.0.0.1:{port}", "", trap_oid,
                    "1.3.6.1.2.1.2.2.1.1.3", "i", "3"], env=agent.env(), check=True, timeout=30)


def test_trap_receiver_control_and_filters_in_effect_at_once(snmp_dash, admin_s, agent):
    d = snmp_dash
    viewer = signed_in_as(d, admin_s, "viewer")
    _, dev = monitored_device(admin_s, d, "trap-sender", "127.0.0.1")
    snmp_exec(d, "UPDATE snmp_devices SET snmp_community = ? WHERE id = ?", ("trapcomm", dev))

    status = api(viewer, d, "GET", "/api/snmp/traps/status")["data"]
    assert status["running"] is True and status["state"] == "trsRunning" and status["port"] == d.trap_port

    send_trap(agent, d.trap_port, "trapcomm")
    wait_until(lambda: len(api(viewer, d, "GET", "/api/snmp/traps/history")["data"]) == 1, timeout=20,
               message="the first trap stored")

    added = api(admin_s, d, "POST", "/api/snmp/traps/filters", json={
        "filter_string": "LINKDOWN", "description": "", "match_type": "contains", "case_sensitive": False})
    assert added["success"]
    send_trap(agent, d.trap_port, "trapcomm")
    wait_until(lambda: snmp_rows(d, "SELECT hit_count FROM snmp_trap_filters WHERE id = ?", (added["id"],))[0][0] == 1,
               timeout=20, message="the new filter dropping the second trap")
    assert len(api(viewer, d, "GET", "/api/snmp/traps/history")["data"]) == 1

    assert api(admin_s, d, "PUT", f"/api/snmp/traps/filters/{added['id']}", json={"enabled": False})["success"]
    send_trap(agent, d.trap_port, "trapcomm")
    wait_until(lambda: len(api(viewer, d, "GET", "/api/snmp/traps/history")["data"]) == 2, timeout=20,
               message="the disabled filter letting the third trap through")

    assert api(viewer, d, "POST", "/api/snmp/traps/stop") == READ_ONLY
    assert api(admin_s, d, "POST", "/api/snmp/traps/stop") == {"success": True, "message": "Trap receiver stopped"}
    assert api(viewer, d, "GET", "/api/snmp/traps/status")["data"]["state"] == "trsStopped"
    for _ in range(2):  # a second start uses the same receiver
        started = api(admin_s, d, "POST", "/api/snmp/traps/start")
        assert started == {"success": True, "message": f"Trap receiver started on port {d.trap_port}"}
    status = api(viewer, d, "GET", "/api/snmp/traps/status")["data"]
    assert status["state"] == "trsRunning" and status["trapCount"] >= 2
