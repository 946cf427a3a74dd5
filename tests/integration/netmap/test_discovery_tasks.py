"""Discovery through the running dashboard: ping sweeps and ARP discoveries as background tasks
(queued, running, completed or failed with their messages), the exact arguments the scanner
script receives, real scans of loopback addresses and of the test's own network namespaces,
and the answers of the discovery routes."""
import json
import os
import shutil
import subprocess
import sys
import time

import pytest

from harness import BIN, PYTHON, ROOT, login, start_dashboard
from inventory import signed_in_as, wait_until

SCANNER = ROOT / "python_bridge" / "network_scanner.py"

# A stand-in scanner: records its arguments, waits for the test's go, prints the reply the
# test planted.
FAKE_SCANNER = r'''
import json, os, sys, time
folder = os.environ["FAKE_SCANNER_DIR"]
with open(os.path.join(folder, "args.json"), "w") as f:
    json.dump(sys.argv[1:], f)
deadline = time.time() + 30
while not os.path.exists(os.path.join(folder, "go")) and time.time() < deadline:
    time.sleep(0.05)
sys.stdout.write(open(os.path.join(folder, "reply.txt")).read())
'''


def installed_with_fake_scanner(tmp_path):
    bin_dir = tmp_path / "installed"
    (bin_dir / "python_bridge").mkdir(parents=True)
    shutil.copy2(BIN / "dashboard", bin_dir / "dashboard")
    (bin_dir / "static").symlink_to(BIN / "static")
    (bin_dir / "python_bridge" / "network_scanner.py").write_text(FAKE_SCANNER)
    fake = tmp_path / "fake"
    fake.mkdir()
    return bin_dir, fake


def task_status(session, dash, task_id):
    return session.get(f"{dash.url}/api/netmap/task-status/{task_id}", timeout=30).json()


def wait_for_task(session, dash, task_id, timeout=60):
    return wait_until(lambda: (lambda t: t if t["task"]["status"] in ("completed", "failed") else None)(
        task_status(session, dash, task_id)["task"] and task_status(session, dash, task_id)), timeout=timeout,
        message=f"task {task_id} to end")["task"]


def test_scan_tasks_with_the_scanner_stand_in(program_data, tmp_path):
    bin_dir, fake = installed_with_fake_scanner(tmp_path)
    d = start_dashboard(program_data, env_extra={"FAKE_SCANNER_DIR": fake}, bin_dir=bin_dir)
    try:
        admin = login(d)
        reply = {"success": True, "scanned": 4, "devices": [
            {"ip": "10.20.0.2", "mac": "00:1E:F7:AA:BB:01", "hostname": "sep-desk", "vendor": "Unknown",
             "device_type": "unknown"},
            {"ip": "10.20.0.3", "mac": "", "hostname": "", "vendor": "Unknown", "device_type": "unknown"}]}
        (fake / "reply.txt").write_text("\n" + json.dumps(reply) + "\n\n")
        started = admin.post(d.url + "/api/netmap/discover-ping", json={"networks": "10.20.0.0/30, 10.20.0.9"},
                             timeout=30)
        assert started.status_code == 200
        body = started.json()
        assert list(body) == ["success", "task_id", "message"]
        assert body["message"] == "Ping sweep started in background"
        task_id = body["task_id"]
        assert task_id.startswith("task_1_")

        # While the script waits the task shows the scan under way.
        running = wait_until(lambda: (lambda t: t if t["progress"] == 30 else None)(
            task_status(admin, d, task_id)["task"]), message="the scan to start")
        assert running["status"] == "running"
        assert running["message"] == "Scanning networks: 10.20.0.0/30, 10.20.0.9"
        assert running["type"] == "ping-sweep" and running["result"] == {}
        wait_until(lambda: (fake / "args.json").exists(), message="the scanner to start")
        assert json.loads((fake / "args.json").read_text()) == [
            "--method", "ping", "--networks", "10.20.0.0/30, 10.20.0.9"]
        (fake / "go").write_text("")
        done = wait_for_task(admin, d, task_id)
        assert done["status"] == "completed" and done["progress"] == 100
        assert done["message"] == "Found 2 new devices, 0 updated"
        assert done["error"] == ""
        assert done["result"]["new_devices"] == 2 and done["result"]["network_devices_reclassified"] == 0
        assert list(done["result"])[-4:] == ["new_devices", "updated_devices", "skipped_devices",
                                            "network_devices_reclassified"]

        listed = admin.get(d.url + "/api/netmap/discovered-devices", timeout=30).json()
        assert listed["success"] and listed["count"] == 2
        phone = next(x for x in listed["data"] if x["ip"] == "10.20.0.2")
        assert phone["device_category"] == "phone" and phone["discovered_via"] == "ping"
        assert listed["stats"]["phones"] == 1 and listed["stats"]["total"] == 2
        assert admin.get(d.url + "/api/netmap/discovered-devices?category=phone", timeout=30).json()["count"] == 1

        # The ARP discovery with a failing reply: the reply becomes the result.
        (fake / "reply.txt").write_text(json.dumps({"success": False, "error": "no permission", "detail": 1}))
        (fake / "args.json").unlink()
        arp = admin.post(d.url + "/api/netmap/discover-arp", json={"networks": "10.20.0.1-3"}, timeout=30).json()
        assert arp["message"] == "ARP discovery started in background"
        failed = wait_for_task(admin, d, arp["task_id"])
        assert json.loads((fake / "args.json").read_text()) == ["--method", "arp", "--networks", "10.20.0.1-3"]
        assert (failed["status"], failed["progress"], failed["message"], failed["error"]) == (
            "failed", 0, "ARP discovery failed", "no permission")
        assert failed["result"] == {"success": False, "error": "no permission", "detail": 1}
        assert arp["task_id"].startswith("task_2_")

        # Output that is not one JSON object.
        (fake / "reply.txt").write_text("Traceback: boom\n")
        bad = admin.post(d.url + "/api/netmap/discover-ping", json={"networks": "10.20.0.1"}, timeout=30).json()
        failed = wait_for_task(admin, d, bad["task_id"])
        assert (failed["message"], failed["error"], failed["result"]) == (
            "Failed to parse scanner output", "Traceback: boom\n", {})

        # Networks are checked before any task exists.
        for body in ({"networks": ""}, {"networks": 5}, {}, "not json"):
            r = admin.post(d.url + "/api/netmap/discover-ping", data=json.dumps(body) if not isinstance(body, str)
                           else body, timeout=30)
            assert (r.status_code, r.json()) == (400, {"success": False, "error": "No networks specified"})
        for networks in ("10.0.0.0/24 --help", '10.0.0.1"; rm -rf /', "10.0.0.300", "10.0.0.9-2"):
            r = admin.post(d.url + "/api/netmap/discover-arp", json={"networks": networks}, timeout=30)
            assert r.status_code == 400 and r.json()["error"].startswith("Invalid network: "), networks
        nxt = admin.post(d.url + "/api/netmap/discover-ping", json={"networks": "10.20.0.1"}, timeout=30).json()
        assert nxt["task_id"].startswith("task_4_")  # the refused requests made no task
        wait_for_task(admin, d, nxt["task_id"])

        assert task_status(admin, d, "task_99_1") == {"success": False, "error": "Task not found"}
    finally:
        d.stop()


def test_real_scans_of_loopback_addresses(dashboard, admin):
    d = dashboard
    started = admin.post(d.url + "/api/netmap/discover-ping", json={"networks": "127.0.0.1-3"}, timeout=30).json()
    done = wait_for_task(admin, d, started["task_id"])
    assert done["status"] == "completed", done
    assert done["message"] == "Found 3 new devices, 0 updated"
    assert [x["ip"] for x in done["result"]["devices"]] == ["127.0.0.1", "127.0.0.2", "127.0.0.3"]
    assert done["result"]["scanned"] == 3 and done["result"]["truncated"] is False
    # Loopback has no ARP: a real ARP discovery completes with nothing new.
    arp = admin.post(d.url + "/api/netmap/discover-arp", json={"networks": "127.0.0.0/30"}, timeout=30).json()
    done = wait_for_task(admin, d, arp["task_id"])
    assert done["message"] == "Found 0 new devices, 0 updated" and done["result"]["devices"] == []
    listed = admin.get(d.url + "/api/netmap/discovered-devices", timeout=30).json()
    assert sorted(x["ip"] for x in listed["data"]) == ["127.0.0.1", "127.0.0.2", "127.0.0.3"]
    # Removing a record, then the same id again.
    first = listed["data"][0]["id"]
    assert admin.delete(f"{d.url}/api/netmap/discovered-devices/{first}", timeout=30).json() == {
        "success": True, "message": "Device removed successfully"}
    assert admin.delete(f"{d.url}/api/netmap/discovered-devices/{first}", timeout=30).json() == {
        "success": False, "error": "Failed to remove device"}
    assert admin.delete(f"{d.url}/api/netmap/discovered-devices/abc", timeout=30).json() == {
        "success": False, "error": "Invalid device ID"}


@pytest.fixture
def namespaces():
    """Two network namespaces joined by a veth pair: 10.77.0.1 (scanner side) and 10.77.0.2."""
    tag = f"{os.getpid() % 10000}"
    a, b = f"vm-a{tag}", f"vm-b{tag}"
    run = lambda *cmd: subprocess.run(cmd, check=True, capture_output=True)  # noqa: E731
    try:
        run("ip", "netns", "add", a)
        run("ip", "netns", "add", b)
        run("ip", "link", "add", f"va{tag}", "netns", a, "type", "veth", "peer", "name", f"vb{tag}", "netns", b)
        run("ip", "-n", a, "addr", "add", "10.77.0.1/29", "dev", f"va{tag}")
        run("ip", "-n", b, "addr", "add", "10.77.0.2/29", "dev", f"vb{tag}")
        for ns, dev in ((a, f"va{tag}"), (b, f"vb{tag}")):
            run("ip", "-n", ns, "link", "set", dev, "up")
            run("ip", "-n", ns, "link", "set", "lo", "up")
        mac = json.loads(subprocess.run(["ip", "-j", "-n", b, "link", "show", f"vb{tag}"], check=True,
                                        capture_output=True, text=True).stdout)[0]["address"].upper()
    except (subprocess.CalledProcessError, FileNotFoundError) as e:
        pytest.skip(f"network namespaces are not available here: {e}")
    yield a, mac
    for ns in (a, b):
        subprocess.run(["ip", "netns", "del", ns], capture_output=True)


@pytest.mark.parametrize("method", ["arp", "ping"])
def test_the_scanner_finds_a_neighbour_in_a_namespace(namespaces, method):
    ns, mac = namespaces
    out = subprocess.run(["ip", "netns", "exec", ns, PYTHON, str(SCANNER), "--method", method,
                          "--networks", "10.77.0.0/29"], capture_output=True, text=True, timeout=60, check=False)
    reply = json.loads(out.stdout)  # the whole output is one JSON object
    assert reply["success"] is True and reply["method"] == method and reply["scanned"] == 6
    # The ping sweep also hears the scanner's own address; only the neighbour has an ARP entry.
    expected = {"10.77.0.2"} if method == "arp" else {"10.77.0.1", "10.77.0.2"}
    assert {x["ip"] for x in reply["devices"]} == expected
    neighbour = next(x for x in reply["devices"] if x["ip"] == "10.77.0.2")
    assert neighbour == {"ip": "10.77.0.2", "mac": mac, "hostname": neighbour["hostname"], "vendor": "Unknown",
                         "device_type": "unknown"}


def test_the_scanner_refuses_bad_networks():
    for networks in ("10.0.0.0/33", "1.2.3.4 --method", "host.example", ""):
        out = subprocess.run([PYTHON, str(SCANNER), "--method", "ping", "--networks", networks],
                             capture_output=True, text=True, timeout=30, check=False)
        reply = json.loads(out.stdout)
        assert reply["success"] is False and reply["error"], networks
    out = subprocess.run([PYTHON, str(SCANNER), "--method", "telnet", "--networks", "10.0.0.1"],
                         capture_output=True, text=True, timeout=30, check=False)
    assert json.loads(out.stdout)["success"] is False


def test_discovery_route_guards_and_services(dashboard, admin):
    d = dashboard
    anonymous = __import__("requests").Session()
    for path in ("/api/netmap/poll-neighbors", "/api/netmap/discover-ping", "/api/netmap/discover-arp",
                 "/api/netmap/rediscover-device"):
        r = anonymous.post(d.url + path, json={"networks": "10.0.0.1"}, timeout=30)
        assert (r.status_code, r.json()) == (401, {"success": False, "error": "Unauthorized"}), path
    for path in ("/api/netmap/task-status/x", "/api/netmap/discovered-devices"):
        assert anonymous.get(d.url + path, timeout=30).status_code == 401
    assert anonymous.get(d.url + "/api/netmap/discovery/status", timeout=30).json() == {
        "success": False, "error": "Unauthorized"}

    viewer = signed_in_as(d, admin, "viewer")
    r = viewer.post(d.url + "/api/netmap/discover-ping", json={"networks": "127.0.0.1"}, timeout=30)
    assert (r.status_code, r.json()) == (403, {"success": False, "error": "You have read-only access"})
    assert viewer.post(d.url + "/api/netmap/re-enrich-vendors", timeout=30).json()["error"] == \
        "You have read-only access"
    assert viewer.get(d.url + "/api/netmap/discovered-devices", timeout=30).json()["success"] is True

    # The SNMP poller runs: a neighbour discovery is a background task that completes (no device
    # is online here), and a re-discovery needs a device.
    r = admin.post(d.url + "/api/netmap/poll-neighbors", timeout=30)
    started = r.json()
    assert r.status_code == 200 and started["message"] == "Neighbor polling started in background"
    task = wait_for_task(admin, d, started["task_id"])
    assert (task["status"], task["progress"], task["message"]) == ("completed", 100, "Discovery complete")
    assert task["result"]["success"] is True
    r = admin.post(d.url + "/api/netmap/rediscover-device", json={"device_id": 0}, timeout=30)
    assert (r.status_code, r.json()["error"]) == (400, "Invalid device_id")

    # Discovery sessions kept by the browser.
    p = d.url + "/api/netmap/discovery/progress"
    assert admin.post(p, json={}, timeout=30).json() == {"success": False, "error": "session_id required"}
    assert admin.post(p, json={"session_id": "s1", "action": "start"}, timeout=30).json() == {"success": True}
    status = admin.get(d.url + "/api/netmap/discovery/status", timeout=30).json()
    assert list(status) == ["success", "active", "session_id", "status", "progress", "stage", "message",
                            "started_at", "updated_at"]
    assert (status["active"], status["session_id"], status["status"]) == (True, "s1", "running")
    assert admin.post(p, json={"session_id": "s1", "progress": 40, "stage": "Scanning"}, timeout=30).json()["success"]
    assert admin.get(d.url + "/api/netmap/discovery/status", timeout=30).json()["progress"] == 40
    assert admin.post(p, json={"session_id": "s1", "action": "COMPLETE"}, timeout=30).json() == {"success": True}
    assert admin.get(d.url + "/api/netmap/discovery/status", timeout=30).json()["active"] is True
    admin.post(p, json={"session_id": "s1", "action": "complete", "success": False}, timeout=30)
    assert admin.get(d.url + "/api/netmap/discovery/status", timeout=30).json() == {"success": True, "active": False}

    # Vendor re-enrichment with nothing to do, and the look-up diagnostic (services unreachable).
    re = admin.post(d.url + "/api/netmap/re-enrich-vendors", timeout=60).json()
    assert re == {"success": True, "cache_cleared": 0, "devices_reset": 0, "vendors_enriched": 0, "macs_enriched": 0,
                  "network_devices_reclassified": 0,
                  "message": "Vendor re-enrichment complete. 0 devices updated, 0 network devices filtered."}
    short = admin.get(d.url + "/api/netmap/test-mac-lookup/00:1e", timeout=30).json()
    assert short == {"success": False, "error": "Invalid MAC format",
                     "debug": ["Input MAC: 00:1e", "Normalized MAC: 00:1E"]}
    full = admin.get(d.url + "/api/netmap/test-mac-lookup/001e.f7aa.bb01", timeout=60).json()
    assert full["success"] is True and full["oui"] == "001E:F7AA:BB01"
    look = admin.get(d.url + "/api/netmap/test-mac-lookup/00-1e-f7-aa-bb-01", timeout=60).json()
    assert (look["oui"], look["vendor"], look["source"]) == ("00:1E:F7", "Cisco", "built-in database")
    assert look["macvendors_result"] == "" and any(" ERROR: " in line for line in look["debug_log"])

    # SNMP capability routes on a store without devices.
    assert admin.get(d.url + "/api/snmp/capabilities", timeout=30).json() == {"success": True, "data": []}
    assert admin.get(d.url + "/api/snmp/discover/7", timeout=30).json() == {"success": True, "data": {
        "device_id": 7, "discovery_status": "pending", "message": "Device not yet discovered"}}
    assert admin.get(d.url + "/api/snmp/discover/x7", timeout=30).json() == {
        "success": False, "error": "invalid integer: x7"}
    assert admin.post(d.url + "/api/snmp/discover", json={"device_id": 99}, timeout=30).json() == {
        "success": False, "error": "Device not found"}
    bad = admin.post(d.url + "/api/snmp/discover", data="not json", timeout=30).json()
    assert bad["success"] is False and bad["error"]
    d.program.wait_for_line("[API] /api/snmp/discover ERROR: ")
    assert admin.post(d.url + "/api/snmp/discover/7/reset", timeout=30).json() == {
        "success": True, "message": "Capabilities reset for device 7. Run discovery again."}


def test_without_a_network_map_the_discovery_routes_refuse(program_data):
    (program_data / "Velmora" / "netmap.db").mkdir(parents=True)  # cannot be opened as a database
    d = start_dashboard(program_data)
    try:
        admin = login(d)
        r = admin.post(d.url + "/api/netmap/discover-ping", json={"networks": "127.0.0.1"}, timeout=30)
        assert (r.status_code, r.json()) == (503, {"success": False, "error": "Services not initialized"})
        r = admin.get(d.url + "/api/netmap/task-status/task_1_1", timeout=30)
        assert (r.status_code, r.json()) == (503, {"success": False, "error": "Task manager not initialized"})
        assert admin.get(d.url + "/api/netmap/discovered-devices", timeout=30).json() == {
            "success": False, "error": "Network Map not initialized"}
        assert admin.get(d.url + "/api/netmap/topology", timeout=30).json() == {
            "success": False, "error": "Network Map not initialized"}
        r = admin.post(d.url + "/api/netmap/build-topology", json={}, timeout=30)
        assert (r.status_code, r.json()["error"]) == (503, "Network Map not initialized")
        assert admin.get(d.url + "/api/netmap/discovery/status", timeout=30).json() == {
            "success": True, "active": False}
    finally:
        d.stop()
