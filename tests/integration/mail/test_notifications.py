"""The five notification mails and the settings page's test mail, delivered through aiosmtpd:
subject, header colour, the values shown (escaped), and the answers the routes will give."""
import re

import pytest

SETTINGS = dict(source_description="Velmora HQ", backup_notify=True, snmp_notify_enabled=True,
                snmp_notify_critical=True, syslog_notify_critical=True)

KINDS = [
    ("backup",
     {"device": "core-sw1", "status": "SUCCESS",
      "details": {"device": "core-sw1", "ip": "10.0.0.1", "changes_detected": "+ interface Gi0/2\n- shutdown",
                  "backup_time": "2026-01-02 03:04:05", "running_status": "SUCCESS",
                  "running_file": "/data/backups/core-sw1_running.cfg", "startup_status": "N/A"}},
     "Velmora HQ - Backup SUCCESS - core-sw1",
     ["#4CAF50", "Backup Status Notification", "/data/backups/core-sw1_running.cfg", "+ interface Gi0/2\n- shutdown",
      "<td>Velmora HQ</td>"]),
    ("backup-failure",
     {"device": "core-sw1", "details": {"failure_reason": "Timeout <waiting> for prompt",
                                        "running_status": "FAILED", "startup_status": "FAILED"}},
     "Velmora HQ - Backup FAILED - core-sw1",
     ["#F44336", "Error Details", "Timeout &lt;waiting&gt; for prompt"]),
    ("restore-failure",
     {"device": "edge-1", "details": {"device": "edge-1", "ip": "10.0.0.2", "error": "Commit failed: % Invalid input",
                                      "backup_file": "edge-1_20260101.cfg", "restore_time": "2026-01-02 03:04:05"}},
     "Velmora HQ - Restore FAILED - edge-1",
     ["Configuration Restore Notification", "edge-1_20260101.cfg", "Running configuration",
      "No specific actions recorded", "Commit failed: % Invalid input"]),
    ("snmp",
     {"address": "10.0.0.5", "name": "", "title": "Interface Down (Trap)", "severity": "Critical",
      "message": "Gi0/1 is down", "trap_type": "linkDown", "details": "ifIndex: 3\nifDescr: Gi0/1"},
     "Velmora HQ - SNMP CRITICAL - 10.0.0.5 - Interface Down (Trap)",
     ["#DC143C", "SNMP Alert", "Full Syslog / Trap Details", "ifIndex: 3\nifDescr: Gi0/1"]),
    ("syslog-notify",
     {"device_ip": "10.0.0.9", "device_name": "fw-1", "severity_level": 2, "severity_name": "Critical",
      "message": "%SYS-2-MALLOCFAIL: <pool> exhausted", "subsystem": "SYS", "timestamp": "2026-01-02 03:04:05",
      "raw_message": "<2>Jan  2 03:04:05 fw-1 %SYS-2-MALLOCFAIL"},
     "Velmora HQ - Critical - fw-1 - SYS",
     ["#FF4500", "Syslog Alert", "%SYS-2-MALLOCFAIL: &lt;pool&gt; exhausted", "2026-01-02 03:04:05",
      "&lt;2&gt;Jan  2 03:04:05 fw-1"]),
]


def html_of(peer):
    [part] = list(peer.parsed().iter_parts())
    return part.get_content().replace("\r\n", "\n")


@pytest.mark.parametrize("op,arg,subject,shown", KINDS, ids=[k[0] for k in KINDS])
def test_notification_mail_arrives_as_built(op, arg, subject, shown, smtp_server, mail_probe):
    peer = smtp_server("plain")
    mail_probe.write_config(**mail_probe.config_for(peer, **SETTINGS))

    run = mail_probe.run(op, arg)

    expected = {"success": True, "message": "Notification sent" if op == "syslog-notify" else ""}
    assert run.result == expected, run.output
    peer.wait_for_messages()
    assert peer.parsed()["Subject"] == subject
    html = html_of(peer)
    for text in shown:
        assert text in html
    assert "<pool>" not in html and "<waiting>" not in html  # caller values never become markup


def test_test_mail_reports_the_recipients(smtp_server, mail_probe):
    peer = smtp_server("starttls", auth=("mailer", "pw"))
    mail_probe.write_config(**mail_probe.config_for(peer, to_addresses=["ops@example.test", "noc@example.test"]))

    run = mail_probe.run("test")

    assert run.result == {"success": True, "message": "Test email sent successfully! Check your inbox at: "
                                                      "ops@example.test, noc@example.test"}, run.output
    peer.wait_for_messages()
    assert peer.parsed()["Subject"] == "Velmora - Test Email"
    html = html_of(peer)
    assert "This is a test email from Velmora" in html
    assert f"<strong>Port:</strong> {peer.port}" in html
    assert "<strong>Recipients:</strong> 2 configured" in html
    assert re.search(r"<strong>Time sent:</strong> \d{4}-\d\d-\d\d \d\d:\d\d:\d\d", html)


def test_test_mail_passes_on_the_smtp_failure(smtp_server, mail_probe):
    peer = smtp_server("starttls", auth=("mailer", "pw"))
    mail_probe.write_config(**mail_probe.config_for(peer, password="wrong"))
    run = mail_probe.run("test")
    assert run.result["success"] is False
    assert run.result["error"].startswith("Failed to send test email: Authentication failed: 535 ")
    assert peer.messages == []
