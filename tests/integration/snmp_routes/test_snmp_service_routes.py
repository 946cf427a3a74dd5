"""Routes over the running trap receiver: its control, and trap filters that take effect in
the running receiver at once (traps sent with net-snmp's snmptrap)."""
import subprocess

from inventory import signed_in_as, wait_until
from snmp_data import api, monitored_device, snmp_exec, snmp_rows

READ_ONLY = {"success": False, "error": "You have read-only access"}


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
