"""Each way an SMTP exchange can go wrong, against the scripted server: the result text,
the console line, what was (not) sent, and the mail copy written whatever the outcome."""
import socket

import pytest

CREDS = dict(username="mailer", password="pw")

# id, scripted replies, settings overrides, expected message (None: sent), console text
CASES = [
    ("close-before-greeting", dict(GREETING="CLOSE"), {}, "Invalid SMTP greeting: ", None),
    ("multi-line-greeting", dict(GREETING="220-first line\r\n220 second line"), {}, None,
     "[EMAIL_SMTP] << 220-first line"),
    ("ehlo-refused-helo-accepted", dict(EHLO="500 5.5.1 unknown"), {}, None,
     "[EMAIL_SMTP] EHLO failed, trying HELO..."),
    ("ehlo-and-helo-refused", dict(EHLO="500 5.5.1 unknown", HELO="501 5.5.4 go away"), {},
     "EHLO/HELO failed: 501 5.5.4 go away\n", None),
    ("starttls-refused", {}, dict(security="STARTTLS"),
     "STARTTLS command failed: 454 4.7.0 TLS not available\n", "[EMAIL_SMTP] Initiating STARTTLS..."),
    ("username-rejected", dict(AUTH_USER="535 5.7.8 unknown user"), CREDS,
     "Username rejected: 535 5.7.8 unknown user\n", None),
    ("password-rejected", dict(AUTH_PASS="535 5.7.8 Authentication credentials invalid"), CREDS,
     "Authentication failed: 535 5.7.8 Authentication credentials invalid\n", None),
    ("no-password-no-auth", {}, dict(username="mailer", password=""), None,
     "[EMAIL_SMTP] ℹ️ No credentials provided, skipping authentication"),
    ("mail-from-refused", dict(MAIL="550 5.7.1 Sender refused"), {}, "MAIL FROM failed: 550 5.7.1 Sender refused\n",
     None),
    ("data-refused", dict(DATA="554 5.5.1 No valid recipients"), {},
     "DATA command failed: 554 5.5.1 No valid recipients\n", None),
    ("message-rejected", dict(END_DATA="552 5.3.4 Message too big"), {}, "Message rejected: 552 5.3.4 Message too big",
     "[EMAIL] << 552 5.3.4 Message too big"),
    ("bare-code-reply", dict(MAIL="250"), {}, None, None),
    ("closed-while-awaiting-reply", dict(MAIL="CLOSE"), {}, "MAIL FROM failed: \n", None),
    ("silent-greeting", dict(GREETING="SILENT"), {},
     "Connection error: Timed out waiting for the server (reading)", "[EMAIL_SMTP] ❌ Error type: TimeoutError"),
    ("silent-after-data", dict(END_DATA="SILENT"), {}, "Send error: Timed out waiting for the server (reading)",
     "[EMAIL] ❌ Error sending email: "),
]


@pytest.mark.parametrize("replies,overrides,expected,console", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_scripted_server_outcomes(replies, overrides, expected, console, scripted_smtp, mail_probe):
    server = scripted_smtp(**replies)
    mail_probe.write_config(**mail_probe.config_for(server, smtp_server="127.0.0.1", **overrides))

    # a short time limit only where the server is meant to stay silent
    silent = "SILENT" in replies.values()
    run = mail_probe.run("send", {"subject": "Scripted: case", "body": "<p>x</p>"}, timeout_ms=2000 if silent else None)

    if expected is None:
        assert run.result == {"success": True, "message": ""}, run.output
        assert server.messages and server.commands[-1] == "QUIT"
    else:
        assert run.result == {"success": False, "message": expected}, run.output
        assert "QUIT" not in server.commands  # only an accepted mail says goodbye
    if console:
        assert console in run.output
    assert any(c.startswith("AUTH") for c in server.commands) == bool(overrides.get("password"))
    # the copy is written before the server is contacted, whatever happens next
    assert [p.suffix for p in mail_probe.copies()] == [".html", ".txt"]


def test_refused_auth_goes_on_unauthenticated_without_sending_credentials(scripted_smtp, mail_probe):
    server = scripted_smtp(AUTH="502 5.5.1 AUTH not supported")
    mail_probe.write_config(**mail_probe.config_for(server, smtp_server="127.0.0.1", **CREDS))
    run = mail_probe.run("send", {"subject": "s", "body": "b"})
    assert run.result["success"], run.output
    assert "[EMAIL_SMTP] ⚠️ AUTH LOGIN not supported, trying without authentication" in run.output
    i = server.commands.index("AUTH LOGIN")
    assert server.commands[i + 1].startswith("MAIL FROM:<")


def test_first_recipient_refused_still_sends_to_the_rest(scripted_smtp, mail_probe):
    server = scripted_smtp(RCPT=["550 5.1.1 No such user", "250 2.1.5 Ok"])
    mail_probe.write_config(**mail_probe.config_for(
        server, smtp_server="127.0.0.1", to_addresses=["gone@example.test", "ops@example.test"]))
    run = mail_probe.run("send", {"subject": "s", "body": "b"})
    assert run.result["success"], run.output
    assert run.output.count("Recipient rejected") == 1
    assert "[EMAIL] ⚠️ Recipient rejected: gone@example.test" in run.output
    rcpt = [c for c in server.commands if c.startswith("RCPT")]
    assert rcpt == ["RCPT TO:<gone@example.test>", "RCPT TO:<ops@example.test>"]
    assert server.commands[server.commands.index(rcpt[-1]) + 1] == "DATA"


def test_nothing_listening_is_a_connection_error(mail_probe):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]  # closed again before the probe connects
    mail_probe.write_config(smtp_server="127.0.0.1", smtp_port=port, security="None",
                            from_address="a@example.test", to_addresses=["b@example.test"],
                            notifications_enabled=True)
    run = mail_probe.run("send", {"subject": "s", "body": "b"})
    assert run.result == {"success": False,
                          "message": f"Connection error: Cannot connect to 127.0.0.1:{port}: Connection refused"}
    assert "[EMAIL] ❌ Failed to connect to SMTP server: Connection error: " in run.output


def test_header_values_cannot_inject_headers_or_commands(scripted_smtp, mail_probe):
    server = scripted_smtp()
    mail_probe.write_config(**mail_probe.config_for(
        server, smtp_server="127.0.0.1", from_address="a@example.test\r\nRCPT TO:<evil@example.test>"))
    run = mail_probe.run("send", {"subject": "hi\r\nBcc: evil@example.test", "body": "b"})
    assert run.result["success"], run.output
    assert not any(c.startswith("RCPT TO:<evil") for c in server.commands)
    [message] = server.messages
    headers = message.split(b"\r\n\r\n", 1)[0].split(b"\r\n")
    assert b"Subject: hi Bcc: evil@example.test" in headers
    assert not any(h.startswith(b"Bcc:") or h.startswith(b"RCPT") for h in headers)
