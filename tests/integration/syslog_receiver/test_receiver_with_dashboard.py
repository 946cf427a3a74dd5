"""The receiver beside a real dashboard on the same data folder: what users do to the
inventory in the dashboard reaches the receiver's allow-list."""
from harness import login
from inventory import add_device
from syslog_helpers import start_receiver, wait_until


def test_devices_added_and_removed_in_the_dashboard_reach_the_allow_list_within_seconds(dashboard, program_data):
    admin = login(dashboard)
    # Sign-in protection is on from the start; one device keeps the list from being empty.
    add_device(admin, dashboard, name="core", ip="127.0.0.3")
    r = start_receiver(program_data)
    try:
        assert "  - Allowed devices: 3" in r.program.output

        # The full refresh comes only every 5 minutes: the new device's messages must not wait for it.
        edge = add_device(admin, dashboard, name="edge", ip="127.0.0.2")
        stored = lambda: r.query("SELECT device_name FROM syslog_messages WHERE parsed_message = 'link up'")

        def sent_and_stored():
            r.send("<187>Jan 15 10:30:00 edge app: link up", source="127.0.0.2")
            return wait_until(stored, timeout=0.5)
        assert wait_until(sent_and_stored, timeout=30), "the added device's messages were still dropped"
        assert stored()[0]["device_name"] == "edge"

        reloads = r.program.output.count("Reload signal detected")
        reply = admin.delete(f"{dashboard.url}/api/network-devices/{edge}", timeout=30).json()
        assert reply["success"], reply
        assert wait_until(lambda: r.program.output.count("Reload signal detected") > reloads, timeout=30)
        r.send("<187>Jan 15 10:30:01 edge app: after removal", source="127.0.0.2")
        r.send("<187>Jan 15 10:30:01 core app: still listed", source="127.0.0.3")
        assert wait_until(lambda: r.query("SELECT 1 FROM syslog_messages WHERE parsed_message = 'still listed'"))
        assert not r.query("SELECT 1 FROM syslog_messages WHERE parsed_message = 'after removal'")
    finally:
        assert r.stop() == 0
