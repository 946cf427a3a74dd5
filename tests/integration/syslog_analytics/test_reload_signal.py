"""The reload signal after a device import: the dashboard writes it beside switches.db and the
real receiver, with its allow-list on, picks up the imported device within its 10 s check."""
from analytics_helpers import Stack, wait_until


def test_device_import_signals_the_receiver_to_reload(program_data):
    stack = Stack(program_data)
    try:
        # The allow-list on: a sender that is not in the inventory is dropped.
        stack.sql("UPDATE system_settings SET setting_value = 'true' WHERE setting_key = 'syslog_protection_enabled'")
        stack.receiver.program.wait_for_line("Updated allowed devices list")
        stack.receiver.send("<190>before the import", source="127.0.0.2")
        signal = stack.dashboard.data_folder / ".syslog_reload_needed"
        device = {"ip": "127.0.0.2", "name": "imported-1", "username": "u", "password": "p", "enable_password": "",
                  "port": 22, "protocol": "ssh", "device_type": "cisco_ios", "device_model": "", "backup_schedule": "",
                  "backup_options": "{}", "syslog_enabled": 1}
        r = stack.session.post(stack.url + "/api/network-devices-backup/import", json={"devices": [device]}, timeout=30)
        assert r.json()["syslog_reload_triggered"] is True, r.text
        stack.dashboard.program.wait_for_line("[SERVICE] ✓ Reload signal created successfully", timeout=10)
        assert "[SERVICE] Signal file: " + str(signal) in stack.dashboard.program.output
        try:
            assert signal.read_bytes() == b"reload_requested"
        except FileNotFoundError:
            pass  # the receiver's 10 s check came first; its log line below shows it saw the file

        assert wait_until(lambda: not signal.exists(), timeout=15), "the receiver never took the signal"
        stack.receiver.program.wait_for_line("Reload signal detected - refreshing device list immediately")
        stack.receiver.send("<190>after the import", source="127.0.0.2")
        stack.wait_messages(1)
        rows = stack.sql("SELECT parsed_message, device_ip FROM syslog_messages")
        assert [r["device_ip"] for r in rows] == ["127.0.0.2"] and "after the import" in rows[0]["parsed_message"]
    finally:
        stack.close()
