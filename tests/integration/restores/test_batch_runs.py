"""Batch command runs through the HTTP API against the SSH device simulator."""
from harness import free_port
from inventory import add_device, db_execute, db_rows, signed_in_as
from jobs_api import run_batch


def test_three_commands_and_their_output(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    started, final = run_batch(admin, d, dev, "show version\n\n  show clock  \nshow running-config | include hostname\n")
    assert list(started) == ["success", "async", "session_id", "device_id", "message"]
    assert started["session_id"].startswith("batch_") and started["session_id"].endswith(f"_{dev}")
    assert list(final) == ["success", "status", "progress", "message", "output"]
    assert (final["status"], final["progress"], final["message"]) == ("completed", 100, "Commands executed successfully")
    out = final["output"]
    assert out.startswith("=" * 71 + "\nDevice: R1 (127.0.0.1)\n" + "=" * 71 + "\n\n")
    for command in ("show version", "show clock", "show running-config | include hostname"):
        assert command in out
    assert "hostname R1" in out

    # The hand-off file holds the run without its passwords.
    lines = (d.data_folder / "batch_session.txt").read_text().split("\n")
    assert lines[0] == started["session_id"] and lines[1] == str(dev)
    assert lines[6:8] == ["********", "********"]
    assert sim_device.password not in "\n".join(lines)
    assert lines[9:] == ["show version", "show clock", "show running-config | include hostname", ""]

    # An array of commands works the same; two runs never share a session.
    again, final = run_batch(admin, d, dev, ["show clock", "show version"])
    assert again["session_id"] != started["session_id"] and final["status"] == "completed"


def test_refusals_and_failures(dashboard, admin, sim_fleet):
    d = dashboard
    [sim] = sim_fleet(1, hostname="R1")
    dev = add_device(admin, d, sim=sim, name="R1")
    post = lambda body: admin.post(d.url + "/api/batch-execute", json=body, timeout=30).json()  # noqa: E731
    assert post({"commands": "show clock"}) == {"success": False, "error": "key not found: device_id"}
    assert post({"device_id": dev, "commands": " \n\t\n"}) == {"success": False, "error": "No commands provided"}
    assert post({"device_id": 999, "commands": "show clock"}) == {"success": False, "error": "Device not found"}
    viewer = signed_in_as(d, admin, "viewer")
    assert viewer.post(d.url + "/api/batch-execute", json={"device_id": dev, "commands": "x"}, timeout=30).json() == {
        "success": False, "error": "You have read-only access"}
    assert admin.get(f"{d.url}/api/batch-status/batch_1_1_{dev}/{dev}", timeout=30).json() == {
        "success": False, "status": "unknown", "progress": 0, "message": "Not found"}
    assert admin.get(f"{d.url}/api/batch-status/batch_1/x", timeout=30).json() == {
        "success": False, "error": "invalid integer: x"}

    db_execute(d, "UPDATE switches SET password = 'wrong' WHERE id = ?", (dev,))
    _, final = run_batch(admin, d, dev, "show clock")
    assert final["status"] == "failed" and final["progress"] == 0 and "uthentication" in final["message"]

    # A stored port 0 means 22: nothing listens there on this address, so the run fails
    # connecting, and the row says so.
    db_execute(d, "UPDATE switches SET password = ?, port = 0, ip = '127.0.0.250' WHERE id = ?", (sim.password, dev))
    started, final = run_batch(admin, d, dev, "show clock")
    assert final["status"] == "failed" and final["message"]
    assert (d.data_folder / "batch_session.txt").read_text().split("\n")[4] == "22"
    db_execute(d, "UPDATE switches SET ip = '127.0.0.250', port = ? WHERE id = ?", (free_port(), dev))
    _, final = run_batch(admin, d, dev, "show clock")
    assert final["status"] == "failed"
    assert db_rows(d, "SELECT COUNT(*) FROM batch_progress WHERE status = 'failed'")[0][0] == 3


def test_commands_the_device_refused_are_named_in_the_message(dashboard, admin, sim_device_factory):
    sim = sim_device_factory(commands={"show widgets": "% Unknown command or computer name",
                                       "set system x": "syntax error, expecting <command>."})
    dev = add_device(admin, dashboard, sim=sim, name="R1")
    _, final = run_batch(admin, dashboard, dev, "show clock\nshow bogus\nshow widgets\nset system x\n")
    # The session ran to its end: the status stays "completed", the message says what failed.
    assert (final["status"], final["progress"]) == ("completed", 100)
    assert final["message"] == (
        "Commands executed, but the device refused 3 commands: 'show bogus' (% Invalid input detected at "
        "'^' marker.), 'show widgets' (% Unknown command or computer name), 'set system x' (syntax error, "
        "expecting <command>.)")
