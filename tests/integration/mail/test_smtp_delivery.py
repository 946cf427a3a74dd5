"""Mail delivered through aiosmtpd in the three security modes, with AUTH LOGIN, and the
certificate checks of the TLS modes."""
import json
import quopri
import re
import stat

import pytest

# An HTML body with what the transfer must carry intact: "=", non-ASCII text, a line that
# is a single ".", a line starting with ".", a line longer than 76 bytes, trailing blanks.
BODY = ("<html><body>\n<p>Totals: 5 = 5</p>\n.\n.leading dot\nÜmlaut – naïve ✓\n"
        + "<p>" + "long-line-" * 20 + "</p>  \n</body></html>")
SUBJECT = "Nightly: backup / check"


def save_settings(mail_probe, settings):
    body = dict(settings)
    body.setdefault("username", "")
    body.setdefault("source_description", "Velmora")
    body.setdefault("backup_notify", True)
    run = mail_probe.run("save-settings", body, test_codec=True)
    assert run.result == {"success": True, "message": "Settings saved successfully"}, run.output


@pytest.mark.parametrize("mode", ["plain", "starttls", "tls"])
def test_delivers_authenticated_mail_in_each_security_mode(mode, smtp_server, mail_probe):
    password = "S3cret pass:é"
    peer = smtp_server(mode, auth=("mailer", password))
    save_settings(mail_probe, mail_probe.config_for(peer, to_addresses=["ops@example.test", "noc@example.test"]))
    stored_text = mail_probe.config_path.read_text()
    assert json.loads(stored_text)["password"].startswith("ENC:") and "S3cret" not in stored_text
    assert stat.S_IMODE(mail_probe.config_path.stat().st_mode) == 0o600

    run = mail_probe.run("send", {"subject": SUBJECT, "body": BODY}, test_codec=True)

    assert run.result == {"success": True, "message": ""}, run.output
    [msg] = peer.wait_for_messages()
    assert peer.auth_attempts == [("LOGIN", "mailer", password)]
    assert msg.authenticated and msg.tls == (mode != "plain")
    assert msg.mail_from == "velmora@example.test"
    assert msg.rcpt_tos == ["ops@example.test", "noc@example.test"]

    parsed = peer.parsed()
    assert parsed["From"] == "velmora@example.test"
    assert parsed["To"] == "ops@example.test, noc@example.test"
    assert parsed["Subject"] == SUBJECT
    assert re.fullmatch(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                        r"\d{4} \d\d:\d\d:\d\d \+0000", parsed["Date"])
    assert parsed["MIME-Version"] == "1.0"
    assert parsed.get_content_type() == "multipart/alternative"
    assert re.fullmatch(r"----=_NextPart_000_\d+", parsed.get_boundary())
    [part] = list(parsed.iter_parts())
    assert part.get_content_type() == "text/html"
    assert part.get_content_charset() == "utf-8"
    assert part["Content-Transfer-Encoding"] == "quoted-printable"
    raw_part = part.get_payload(decode=False)
    assert all(len(line) <= 76 for line in raw_part.splitlines())
    assert quopri.decodestring(raw_part.encode()).decode("utf-8").replace("\r\n", "\n").rstrip("\n") == BODY

    # console: the exchange is visible, the secret is not (neither plain nor in Base64)
    assert "[EMAIL_SMTP] ✅ Authentication successful" in run.output
    assert "[EMAIL] ✅ Email sent successfully!" in run.output
    assert password not in run.output and "UzNjcmV0" not in run.output

    html, txt = mail_probe.copies()
    assert re.fullmatch(r"email_\d{8}_\d{6}_Nightly__backup___check\.html", html.name)
    assert html.read_text() == BODY
    lines = txt.read_text().split("\n")
    assert re.fullmatch(r"Time: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d", lines[0])
    assert lines[1:] == ["From: velmora@example.test", "To: ops@example.test, noc@example.test",
                         f"Subject: {SUBJECT}", ""]


@pytest.mark.parametrize("mode,cert,host,tls_verify,refusal", [
    ("starttls", "untrusted", "localhost", True, "self-signed certificate"),
    ("tls", "untrusted", "localhost", True, "self-signed certificate"),
    ("tls", "trusted", "127.0.0.1", True, "IP address mismatch"),
    ("tls", "trusted", "localhost", True, None),
    ("tls", "untrusted", "localhost", False, None),
    ("starttls", "untrusted", "127.0.0.1", False, None),
])
def test_tls_verifies_certificate_and_host_unless_switched_off(mode, cert, host, tls_verify, refusal,
                                                              smtp_server, mail_probe):
    peer = smtp_server(mode, cert=cert)
    mail_probe.write_config(**mail_probe.config_for(peer, smtp_server=host, tls_verify=tls_verify))

    run = mail_probe.run("send", {"subject": "tls check", "body": "<p>hi</p>"})

    if refusal:
        assert run.result["success"] is False
        assert run.result["message"] == (
            "Connection error: TLS handshake failed: certificate verify failed: " + refusal), run.output
        assert "[EMAIL_SMTP] ❌ Error type: TlsError" in run.output
        assert peer.messages == []
    else:
        assert run.result == {"success": True, "message": ""}, run.output
        [msg] = peer.wait_for_messages()
        assert msg.tls
        assert ("Certificate verification is off" in run.output) == (not tls_verify)
