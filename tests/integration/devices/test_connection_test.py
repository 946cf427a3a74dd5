"""POST /api/network-devices/test-connection against the SSH device simulator."""
import os
import stat

from harness import free_port
from inventory import add_device, db_rows, signed_in_as


def connection_test(admin, dashboard, body):
    return admin.post(dashboard.url + "/api/network-devices/test-connection", json=body, timeout=90).json()


def sim_body(sim, **overrides):
    body = {"ip": "127.0.0.1", "port": sim.port, "username": sim.username, "password": sim.password,
            "device_type": "cisco_ios"}
    body.update(overrides)
    return body


def test_login_succeeds_and_fails_with_the_scripts_text(dashboard, admin, sim_device):
    ok = connection_test(admin, dashboard, sim_body(sim_device))
    assert ok == {"success": True, "message": "SSH connection successful", "prompt": "R1>"}

    wrong = connection_test(admin, dashboard, sim_body(sim_device, password="not-it"))
    assert wrong["success"] is False and "uthentication" in wrong["error"]

    closed = connection_test(admin, dashboard, sim_body(sim_device, port=free_port()))
    assert closed["success"] is False and closed["error"]
    assert not closed["error"].startswith(("Test failed", "Failed to parse"))

    missing = connection_test(admin, dashboard, {"port": 22})
    assert missing == {"success": False, "error": "Test failed: key not found: ip"}


def test_masked_password_of_a_stored_device_uses_the_stored_one(dashboard, admin, sim_device):
    dev = add_device(admin, dashboard, sim=sim_device, name="R1")
    ok = connection_test(admin, dashboard, sim_body(sim_device, password="********", device_id=dev))
    assert ok["success"] is True, ok


def test_a_viewer_gets_the_stored_password_used_only_towards_the_devices_own_address(dashboard, admin, sim_device):
    here = add_device(admin, dashboard, sim=sim_device, name="R1")
    elsewhere = add_device(admin, dashboard, sim=sim_device, name="R2", ip="127.0.0.9")
    viewer = signed_in_as(dashboard, admin, "viewer")
    masked = {"password": "********"}
    assert connection_test(viewer, dashboard, sim_body(sim_device, device_id=here, **masked))["success"] is True
    # R2's password sent to the simulator's address, which is not R2's: not for a viewer.
    assert connection_test(viewer, dashboard, sim_body(sim_device, device_id=elsewhere, **masked))["success"] is False
    # A user who may change the device (and so its address) may test it elsewhere.
    assert connection_test(admin, dashboard, sim_body(sim_device, device_id=elsewhere, **masked))["success"] is True


def test_output_before_the_json_is_a_parse_failure(dashboard, admin, sim_device):
    # An interpreter in the data folder's python_embedded (found when the program's folder
    # has none) that prints a warning line before running the real script.
    folder = dashboard.data_folder / "python_embedded"
    folder.mkdir()
    wrapper = folder / "python3"
    wrapper.write_text("#!/bin/sh\necho 'DeprecationWarning: something old'\nexec /usr/bin/python3 \"$@\"\n")
    wrapper.chmod(wrapper.stat().st_mode | stat.S_IXUSR)
    try:
        reply = connection_test(admin, dashboard, sim_body(sim_device))
    finally:
        os.unlink(wrapper)
    assert reply["success"] is False
    assert reply["error"].startswith("Failed to parse test result: DeprecationWarning: something old\n{")


def test_a_stored_enable_password_is_tried_and_a_wrong_one_reported(dashboard, admin, sim_device):
    good = add_device(admin, dashboard, sim=sim_device, name="R1")
    bad = add_device(admin, dashboard, sim=sim_device, name="R1-bad-enable", ip="127.0.0.2",
                     enable_password="Not-the-enable")
    masked = {"password": "********", "enable_password": "********"}
    ok = connection_test(admin, dashboard, sim_body(sim_device, device_id=good, **masked))
    assert ok == {"success": True, "message": "SSH connection successful", "prompt": "R1#"}
    typed = connection_test(admin, dashboard, sim_body(sim_device, enable_password=sim_device.enable_password))
    assert typed["prompt"] == "R1#"
    wrong = connection_test(admin, dashboard, sim_body(sim_device, device_id=bad, **masked))
    assert wrong == {"success": False, "error": "The device refused the enable password"}


def test_a_device_that_accepts_the_connection_but_never_speaks(dashboard, admin):
    import socket
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    port = listener.getsockname()[1]
    try:
        reply = connection_test(admin, dashboard, {"ip": "127.0.0.1", "port": port,
                                                   "username": "admin", "password": "pw"})
    finally:
        listener.close()
    assert reply["success"] is False
    assert reply["error"].startswith(f"No SSH greeting from 127.0.0.1:{port} within "), reply
    assert "never sent its SSH version line" in reply["error"]


def test_a_typed_password_beginning_with_the_stored_prefix_is_enciphered(dashboard, admin, sim_device_factory):
    sim = sim_device_factory(password="ENC:not-a-stored-form")
    dev = add_device(admin, dashboard, sim=sim, name="R1")
    [(stored,)] = db_rows(dashboard, "SELECT password FROM switches WHERE id = ?", (dev,))
    assert stored.startswith("ENC:") and stored != sim.password
    ok = connection_test(admin, dashboard, sim_body(sim, password="********", device_id=dev))
    assert ok["success"] is True, ok
