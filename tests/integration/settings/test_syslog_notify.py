"""POST /api/syslog/notify: its answers from a loopback caller, mail delivered to aiosmtpd
for a notification the real syslog receiver sends, and refusal of a caller whose TCP peer
address is not loopback."""
import json
import pathlib
import shutil
import subprocess

import pytest

from harness import PYTHON
from settings_helpers import syslog_helpers

HERE = pathlib.Path(__file__).resolve().parent

NOTICE = {"severity_level": 3, "severity_name": "ERROR", "device_ip": "10.0.0.9", "device_name": "core-sw",
          "message": "%SYS-3-CPUHOG: Task ran for 2004 msec", "subsystem": "SYS",
          "timestamp": "2026-01-02 03:04:05", "raw_message": "<187>Jan  2 03:04:05 core-sw: %SYS-3-CPUHOG"}


def mail_settings(peer, **switches):
    body = dict(smtp_server="127.0.0.1", smtp_port=peer.port, security="None", username="",
                from_address="velmora@example.test", to_addresses=["noc@example.test"],
                source_description="Velmora HQ", notifications_enabled=True, backup_notify=False)
    body.update(switches)
    return body


def notify(dashboard, body):
    import requests
    raw = body if isinstance(body, str) else json.dumps(body)
    return requests.post(dashboard.url + "/api/syslog/notify", data=raw, timeout=60,
                         headers={"Content-Type": "application/json"}).json()


def test_answers_of_a_loopback_caller(dashboard, admin, smtp_sink):
    assert notify(dashboard, NOTICE) == {"success": False, "error": "Email notifications disabled"}
    assert admin.post(dashboard.url + "/api/email/settings",
                      json=mail_settings(smtp_sink, syslog_notify_critical=True)).json()["success"]
    assert notify(dashboard, NOTICE) == {"success": False, "error": "Notifications disabled for severity ERROR"}
    assert notify(dashboard, dict(NOTICE, severity_level=5, severity_name="NOTICE")) == {
        "success": False, "error": "Notifications disabled for severity NOTICE"}
    assert notify(dashboard, {k: v for k, v in NOTICE.items() if k != "raw_message"}) == {
        "success": False, "error": "key not found: raw_message"}
    reply = notify(dashboard, '{"severity_level": 2, "password": "cut-off')
    assert reply["success"] is False and "cut-off" not in reply["error"]

    # A level that is not an integer counts as 0, and emergencies are switched off here.
    assert notify(dashboard, dict(NOTICE, severity_level="2")) == {
        "success": False, "error": "Notifications disabled for severity ERROR"}
    assert notify(dashboard, dict(NOTICE, severity_level=2, severity_name="CRITICAL")) == {
        "success": True, "message": "Notification sent"}
    smtp_sink.wait_for_messages(1)
    assert smtp_sink.parsed(0)["Subject"] == "Velmora HQ - CRITICAL - core-sw - SYS"
    dashboard.program.wait_for_line("[SYSLOG NOTIFY] ✅ Email notification sent for CRITICAL from 10.0.0.9")
    dashboard.program.wait_for_line("[ERROR] Syslog notification failed: ")
    assert "cut-off" not in dashboard.program.output
    assert len(smtp_sink.messages) == 1


def test_receiver_notification_is_mailed(dashboard, admin, smtp_sink):
    url = dashboard.url
    assert admin.post(url + "/api/email/settings", json=mail_settings(smtp_sink, syslog_notify_error=True)).json()[
        "success"]
    assert admin.post(url + "/api/system-settings", json={"syslog_protection_enabled": False}).json()["success"]
    receiver = syslog_helpers.start_receiver(dashboard.data_folder.parent,
                                             env_extra={"VELMORA_DASHBOARD_URL": url})
    try:
        receiver.send("<188>Jan 15 10:30:00 sw1: %SYS-4-NOTE: only a warning")   # severity 4: not posted
        receiver.send("<187>Jan 15 10:30:00 sw1: %SYS-3-CPUHOG: Task ran for 2004 msec")
        receiver.wait_rows(2)
        smtp_sink.wait_for_messages(1)
        dashboard.program.wait_for_line("[SYSLOG NOTIFY] ✅ Email notification sent for ERROR from 127.0.0.1")
    finally:
        assert receiver.stop() == 0
    assert len(smtp_sink.messages) == 1
    message = smtp_sink.parsed(0)
    assert message["Subject"].startswith("Velmora HQ - ERROR - 127.0.0.1 - ")
    assert smtp_sink.messages[0].rcpt_tos == ["noc@example.test"]
    html = message.get_body(("html",)).get_content()
    assert "Task ran for 2004 msec" in html


def test_caller_with_a_non_loopback_peer_is_refused(tmp_path):
    unshare = shutil.which("unshare")
    if not unshare or subprocess.run([unshare, "--net", "true"], capture_output=True).returncode != 0:
        pytest.skip("needs `unshare --net` (root) for a namespace with a non-loopback address")
    program_data = tmp_path / "programdata"
    program_data.mkdir()
    done = subprocess.run([unshare, "--net", PYTHON, str(HERE / "netns_notify_probe.py"), str(program_data)],
                          capture_output=True, timeout=120)
    output = done.stdout.decode("utf-8", "replace")
    assert done.returncode == 0, output + done.stderr.decode("utf-8", "replace")
    result = json.loads([line for line in output.splitlines() if line.startswith("RESULT ")][-1][7:])
    # The Host header names the loopback address in both; only the TCP peer decides.
    assert result["other"] == {"status": 403, "body": {"success": False, "error": "Forbidden"}}
    assert result["loopback"] == {"status": 200, "body": {"success": False, "error": "Email notifications disabled"}}
