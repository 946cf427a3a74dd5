"""The backup mails: a successful backup mails its change summary; a failed backup mails
the failure with its reason."""
from inventory import add_device, db_execute, wait_until
from jobs_api import run_backup


def test_success_and_failure_mails(dashboard, admin, sim_device, mail_sink):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev])
    wait_until(lambda: mail_sink.messages, timeout=60, message="the backup mail")
    mail = mail_sink.messages[0]
    assert mail["Subject"] == "Velmora - Backup SUCCESS - R1"
    assert "Initial backup - no previous configuration to compare" in mail.get_body(("html",)).get_content()

    # A port that is no number fails the backup outside its known failure points.
    db_execute(d, "UPDATE switches SET port = 'abc' WHERE id = ?", (dev,))
    _, status = run_backup(admin, d, [dev])
    assert status["failed"] == 1
    wait_until(lambda: len(mail_sink.messages) == 2, timeout=60, message="the failure mail")
    failure = mail_sink.messages[1]
    assert failure["Subject"] == "Velmora - Backup FAILED - R1"
    assert "Backup failed: invalid integer: abc" in failure.get_body(("html",)).get_content()


def test_a_device_that_refuses_the_sign_in_gets_the_failure_mail(dashboard, admin, sim_device, mail_sink):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R2", password="not-the-password")
    _, status = run_backup(admin, d, [dev])
    assert status["failed"] == 1
    wait_until(lambda: mail_sink.messages, timeout=60, message="the failure mail")
    assert [m["Subject"] for m in mail_sink.messages] == ["Velmora - Backup FAILED - R2"]
    body = mail_sink.messages[0].get_body(("html",)).get_content()
    assert "Failed to backup running-config: Authentication failed" in body
