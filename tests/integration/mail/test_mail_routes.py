"""The mail settings and test-mail routes of a running dashboard, against aiosmtpd."""
import json
import os

import requests

from harness import login, start_dashboard


def settings_body(peer, **overrides):
    body = dict(smtp_server="localhost", smtp_port=peer.port, security="STARTTLS", username="mailer",
                password="SmtpSecret-42", from_address="velmora@example.net", to_addresses=["noc@example.net"],
                source_description="Velmora HQ", notifications_enabled=True, backup_notify=True)
    body.update(overrides)
    return body


def test_settings_round_trip_and_test_mail_over_starttls(program_data, smtp_server, mail_certs):
    peer = smtp_server("starttls", auth=("mailer", "SmtpSecret-42"))
    d = start_dashboard(program_data, env_extra={"SSL_CERT_FILE": str(mail_certs.ca)})
    try:
        admin = login(d)
        defaults = admin.get(d.url + "/api/email/settings").json()
        assert "password" not in defaults and "success" not in defaults
        assert (defaults["summary_schedule"], defaults["summary_time"], defaults["smtp_port"]) == ("daily", "23:00", 587)

        saved = admin.post(d.url + "/api/email/settings", json=settings_body(peer)).json()
        assert saved == {"success": True, "message": "Settings saved successfully"}
        stored = json.loads((d.data_folder / "email_config.json").read_text())
        assert stored["password"].startswith("ENC:") and stored["use_tls"] is True
        assert os.stat(d.data_folder / "email_config.json").st_mode & 0o777 == 0o600
        shown = admin.get(d.url + "/api/email/settings").json()
        assert "password" not in shown and shown["smtp_server"] == "localhost"
        # An empty password field keeps the stored one.
        admin.post(d.url + "/api/email/settings", json=settings_body(peer, password=""))
        assert json.loads((d.data_folder / "email_config.json").read_text())["password"] == stored["password"]

        reply = admin.post(d.url + "/api/email/test", json={}).json()
        assert reply == {"success": True,
                         "message": "Test email sent successfully! Check your inbox at: noc@example.net"}
        peer.wait_for_messages(1)
        message = peer.parsed(0)
        assert message["Subject"] == "Velmora - Test Email"
        assert peer.messages[0].tls and peer.messages[0].authenticated
        assert "SmtpSecret-42" not in d.program.output
    finally:
        d.stop()


def test_guards_and_refusals(dashboard, admin, smtp_server):
    peer = smtp_server("plain")
    url = dashboard.url
    assert requests.get(url + "/api/email/settings").json() == {"success": False, "error": "Unauthorized"}
    admin.post(url + "/api/users", json={"username": "viewer1", "password": "viewerpass", "role": "viewer",
                                        "is_active": True})
    viewer = login(dashboard, "viewer1", "viewerpass")
    assert viewer.post(url + "/api/email/settings", json=settings_body(peer)).json() == {
        "success": False, "error": "You don't have permission for this action"}
    body = settings_body(peer, security="None", notifications_enabled=False)
    del body["backup_notify"]
    assert admin.post(url + "/api/email/settings", json=body).json() == {
        "success": False, "error": "key not found: backup_notify"}
    admin.post(url + "/api/email/settings", json=settings_body(peer, security="SSL/TLS", notifications_enabled=False))
    assert json.loads((dashboard.data_folder / "email_config.json").read_text())["use_tls"] is False
    assert admin.post(url + "/api/email/test", json={}).json() == {
        "success": False, "error": "Email notifications are disabled. Please configure email settings first."}
    assert peer.messages == []


def test_a_typed_password_beginning_with_the_stored_prefix_is_enciphered(program_data, smtp_server, mail_certs):
    typed = "ENC:typed-by-the-user"
    peer = smtp_server("starttls", auth=("mailer", typed))
    d = start_dashboard(program_data, env_extra={"SSL_CERT_FILE": str(mail_certs.ca)})
    try:
        admin = login(d)
        saved = admin.post(d.url + "/api/email/settings", json=settings_body(peer, password=typed)).json()
        assert saved["success"] is True, saved
        stored = json.loads((d.data_folder / "email_config.json").read_text())["password"]
        assert stored.startswith("ENC:") and stored != typed
        # The mask keeps the stored value as it is.
        admin.post(d.url + "/api/email/settings", json=settings_body(peer, password="********"))
        assert json.loads((d.data_folder / "email_config.json").read_text())["password"] == stored
        reply = admin.post(d.url + "/api/email/test", json={}).json()
        assert reply["success"] is True, reply
        assert peer.messages[0].authenticated
    finally:
        d.stop()
