"""The trap receiver against real senders: net-snmp's snmptrap and snmpinform (v1, v2c, v3
at every security level with each protocol), raw datagrams for cut and malformed input, and
mail to aiosmtpd. Each test runs its own receiver (trap_receiver_driver.py) on a free port
over a fresh snmp.db, and reads the store, the log lines and the trap log file.
"""
import email
import email.policy
import importlib.util
import pathlib
import socket
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from trap_receiver_driver import (AUTH_FAILURE, COLD_START, LINK_DOWN, LINK_UP, RECEIVER,  # noqa: E402
                                  TrapReceiver, snmptrap, v3_options)

IF_INDEX, IF_DESCR, IF_OPER = "1.3.6.1.2.1.2.2.1.1.3", "1.3.6.1.2.1.2.2.1.2.3", "1.3.6.1.2.1.2.2.1.8.3"
LINK_DOWN_VARBINDS = [(IF_INDEX, "i", 3), (IF_DESCR, "s", "GigabitEthernet0/3"), (IF_OPER, "i", 2)]


def _mail_peer_class():
    path = pathlib.Path(__file__).resolve().parents[1] / "mail" / "conftest.py"
    spec = importlib.util.spec_from_file_location("_velmora_mail_conftest", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.SmtpPeer


@pytest.fixture
def receiver(tmp_path):
    if not RECEIVER.exists():
        pytest.fail(f"{RECEIVER} is missing: build the snmp_trap_receiver target")
    made = []

    def start(configure=None):
        r = TrapReceiver(tmp_path / f"r{len(made)}")
        if configure:
            configure(r)
        made.append(r.start())
        return r

    yield start
    for r in made:
        r.stop()


@pytest.fixture
def smtp():
    peer = _mail_peer_class()("plain", None)
    yield peer
    peer.stop()


def mail_settings(peer, **switches):
    settings = dict(smtp_server="127.0.0.1", smtp_port=peer.port, security="None",
                    from_address="velmora@example.test", to_addresses=["ops@example.test"],
                    notifications_enabled=True, snmp_notify_enabled=True, source_description="Lab")
    settings.update(switches)
    return settings


def alerts(r):
    return r.sql("SELECT a.name, a.severity, h.value, h.message, h.device_id FROM snmp_alert_history h "
                 "JOIN snmp_alerts a ON a.id = h.alert_id ORDER BY h.id")


def history(r):
    return r.sql("SELECT source_ip, trap_type, trap_oid, sys_uptime, if_index, if_descr, device_id, varbinds_json "
                 "FROM snmp_trap_history ORDER BY id")


def test_link_down_from_a_device_is_stored_alerted_and_logged(receiver):
    r = receiver()
    assert r.first_status == {"running": True, "state": "trsRunning", "port": r.port, "trapCount": 0,
                              "lastTrapTime": ""}
    device = r.add_device("edge-sw", "127.0.0.1", community="edgecomm")
    r.sql("UPDATE snmp_devices SET status = 'online'")
    snmptrap(r.port, community="edgecomm", varbinds=LINK_DOWN_VARBINDS)
    r.barrier()
    [row] = history(r)
    assert row[:7] == ("127.0.0.1", "linkDown", LINK_DOWN, 12345, 3, "GigabitEthernet0/3", device)
    assert '{"oid":"1.3.6.1.2.1.1.3.0","value":"0d 0h 2m 3s"}' in row[7]
    assert alerts(r) == [("Interface Down (Trap)", "warning", "GigabitEthernet0/3",
                          "Interface GigabitEthernet0/3 went down on edge-sw", device)]
    status = r.status()
    assert status["trapCount"] == 1 and status["lastTrapTime"] != ""
    assert r.sql("SELECT status FROM snmp_devices") == [("online",)], "a link down changes no device status"
    # The trap log beside the program: the banner, then the same lines as the console.
    log = r.log_file.read_text()
    assert log.startswith("=" * 60 + "\n[") and "] SNMP Trap Receiver Log Initialized\n" + "=" * 60 in log
    assert "Parsed v2c trap from 127.0.0.1: type=linkDown oid=1.3.6.1.6.3.1.1.5.3 varbinds=5" in log
    assert "edgecomm" not in log and "edgecomm" not in r.output()


def test_cold_start_cooldown_auth_failure_and_mails(receiver, smtp):
    r = receiver(lambda r: r.write_email_config(**mail_settings(smtp, snmp_notify_warning=True,
                                                                 snmp_notify_critical=True)))
    device = r.add_device("core-rtr", "127.0.0.1", community="corecomm")
    r.sql("UPDATE snmp_devices SET status = 'offline', last_error = 'timeout'")
    snmptrap(r.port, community="corecomm", trap_oid=COLD_START)
    snmptrap(r.port, community="corecomm", trap_oid=COLD_START)
    r.barrier()
    assert r.sql("SELECT status, last_error FROM snmp_devices") == [("online", "")]
    assert [a[:3] for a in alerts(r)] == [("Device Cold Start", "warning", "coldStart")]
    assert r.count("Skipping alert (cooldown): Device Cold Start for core-rtr") == 1
    assert len(history(r)) == 2

    snmptrap(r.port, community="corecomm", trap_oid=AUTH_FAILURE)
    r.barrier()
    assert r.sql("SELECT status, last_error FROM snmp_devices") == [("error", "SNMP authentication failure")]
    assert alerts(r)[-1][:3] == ("SNMP Auth Failure", "critical", "authFailure")

    messages = smtp.wait_for_messages(2)
    subjects = [email.message_from_bytes(m.content, policy=email.policy.default)["Subject"] for m in messages]
    assert subjects == ["Lab - SNMP WARNING - core-rtr - Device Cold Start",
                        "Lab - SNMP CRITICAL - core-rtr - SNMP Auth Failure"]
    assert r.count("✅ Email notification sent for") == 2
    assert device > 0


def test_unknown_sender_is_stored_and_mailed_once_within_the_cooldown(receiver, smtp):
    def configure(r):
        r.write_snmp_config(version="v2c", v2c_community_read="fleetcomm")
        r.write_email_config(**mail_settings(smtp, snmp_notify_info=True))
    r = receiver(configure)
    r.add_device("other", "127.0.0.9")
    for _ in range(2):
        snmptrap(r.port, community="fleetcomm", trap_oid=LINK_UP, varbinds=[(IF_INDEX, "i", 0)])
    r.barrier()
    assert [h[6] for h in history(r)] == [-1, -1]
    assert alerts(r) == []
    assert r.count("Trap from unknown device: 127.0.0.1") == 2
    assert r.count("Alert for unknown device: Interface Up (Trap) - Interface ifIndex 0 came up on 127.0.0.1") == 1
    assert r.count("Skipping alert (cooldown): Interface Up (Trap) for 127.0.0.1") == 1
    smtp.wait_for_messages(1)
    r.barrier()
    assert len(smtp.messages) == 1


def test_v1_traps_informs_forged_communities_and_noise_are_dropped(receiver):
    r = receiver()
    r.add_device("edge-sw", "127.0.0.1", community="edgecomm")
    snmptrap(r.port, "1.3.6.1.4.1.9", "127.0.0.1", "2", "0", "100", version="1", community="edgecomm")
    snmptrap(r.port, community="edgecomm", inform=True, varbinds=LINK_DOWN_VARBINDS, check=False)
    snmptrap(r.port, community="forged", varbinds=LINK_DOWN_VARBINDS)
    snmptrap(r.port, community="", varbinds=LINK_DOWN_VARBINDS)
    r.barrier()
    assert r.count("Unknown SNMP version: 0") == 1
    assert r.count("Not a trap PDU: tag=0xA6 (expected 0xA7)") >= 1
    assert r.count("Dropped v2c trap from 127.0.0.1: community not configured for this sender") == 2
    assert history(r) == [] and r.status()["trapCount"] == 0


def test_cut_and_malformed_datagrams_leave_the_receiver_running(receiver):
    r = receiver()
    r.add_device("edge-sw", "127.0.0.1", community="edgecomm")
    whole = _captured_trap(r)
    r.barrier()
    cases = [
        b"",
        b"\x30",
        whole[: len(whole) // 2],
        whole[:-3],
        b"\x30\x84\xff\xff\xff\xff\x02\x01\x01\x04\x08edgecomm",        # length far past the end
        b"\x30\x89\x01\x00\x00\x00\x00\x00\x00\x00\x00\x02\x01\x01",     # 9-octet length
        b"\x30\x0e\x02\x01\x03" + b"\x30" * 9,                           # v3 header that is no header
        bytes(range(256)) * 40,
        b"\x30\x82\xff\xf0" + b"\x00" * 65000,
    ]
    for data in cases:
        r.send_raw(data)
    r.barrier()
    status = r.status()
    # The whole trap and the two cut ones, each with the varbinds before its cut.
    assert status["running"] and status["trapCount"] == 3
    rows = history(r)
    assert [row[1] for row in rows] == ["linkDown", "unknown", "linkDown"]
    assert rows[1][3] == 12345 and rows[2][4:6] == (3, "GigabitEthernet0/3")
    assert "Error in trap receiver" not in r.output()
    snmptrap(r.port, community="edgecomm", varbinds=LINK_DOWN_VARBINDS)
    r.barrier()
    assert r.status()["trapCount"] == 4


def _captured_trap(r):
    """A linkDown trap as snmptrap encodes it, captured on a socket of our own, then replayed."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.settimeout(10)
        snmptrap(s.getsockname()[1], community="edgecomm", varbinds=LINK_DOWN_VARBINDS)
        data, _ = s.recvfrom(65535)
    r.send_raw(data)
    return data


V3_CASES = [
    ("authNoPriv", "MD5", None, "MD5", ""),
    ("authPriv", "SHA", "DES", "SHA", "DES"),
    ("authPriv", "SHA", "AES", "SHA", "AES"),
    ("authPriv", "SHA-224", "AES-192", "SHA224", "AES192"),
    ("authPriv", "SHA-256", "AES-256", "SHA256", "AES256"),
    # As the SNMP pages save a device's settings.
    ("authPriv", "SHA-512", "AES-256", "SHA-512", "AES-256"),
]


@pytest.mark.parametrize("level,auth,priv,stored_auth,stored_priv", V3_CASES, ids=lambda v: str(v))
def test_v3_traps_with_each_protocol(receiver, level, auth, priv, stored_auth, stored_priv):
    r = receiver()
    r.add_device("v3-sw", "127.0.0.1", v3_user="trapuser", v3_auth_protocol=stored_auth,
                 v3_auth_password="trapauth123", v3_priv_protocol=stored_priv or "AES",
                 v3_priv_password="trappriv123", v3_security_level=level)
    assert r.command("reload-credentials")["success"]
    r.wait_for("Loaded v3 trap credential for user 'trapuser' from device: v3-sw")
    snmptrap(r.port, version="3", v3=v3_options("trapuser", level, auth=auth, priv=priv), varbinds=LINK_DOWN_VARBINDS)
    r.barrier()
    assert [h[1:6] for h in history(r)] == [("linkDown", LINK_DOWN, 12345, 3, "GigabitEthernet0/3")]
    if priv:
        assert r.count("Decrypted scoped PDU, 5 varbinds") == 1
    out = r.output()
    assert "trapauth123" not in out and "trappriv123" not in out and "trapauth123" not in r.log_file.read_text()


def test_v3_traps_that_cannot_be_trusted_are_dropped(receiver):
    r = receiver(lambda r: r.write_snmp_config(version="v3", v3_username="ops", v3_auth_protocol="SHA256",
                                                v3_auth_password="trapauth123", v3_priv_protocol="AES",
                                                v3_priv_password="trappriv123", v3_security_level="authPriv"))
    r.wait_for("Loaded v3 trap credentials from config for user: ops")
    send = lambda opts: snmptrap(r.port, version="3", v3=opts, varbinds=LINK_DOWN_VARBINDS)  # noqa: E731
    send(v3_options("ops", "noAuthNoPriv"))
    send(v3_options("stranger", "authPriv", auth="SHA-256", priv="AES"))
    send(v3_options("ops", "authPriv", auth="SHA-256", auth_pass="badguess99", priv="AES"))
    send(v3_options("ops", "authPriv", auth="SHA-256", priv="AES", priv_pass="badguess99"))
    r.barrier()
    assert r.count("not authenticated (user ops)") == 1
    assert r.count("No credentials found for user: stranger") == 1
    assert r.count("authentication failed for user ops") == 1
    assert r.count("Failed to decode decrypted scoped PDU: ") == 1
    assert history(r) == []
    # The same sender with the right keys gets through, an inform too (not answered).
    send(v3_options("ops", "authPriv", auth="SHA-256", priv="AES"))
    snmptrap(r.port, version="3", inform=True, v3=v3_options("ops", "authPriv", auth="SHA-256", priv="AES"),
             varbinds=LINK_DOWN_VARBINDS, check=False)
    r.barrier()
    assert r.count("Not a trap PDU type: 166") >= 1
    assert [(h[1], h[6]) for h in history(r)] == [("linkDown", -1), ("linkDown", -1)]


def test_enterprise_traps_get_their_texts(receiver):
    r = receiver()
    r.add_device("dist-sw", "127.0.0.1", community="c1")
    clog = "1.3.6.1.4.1.9.9.41.1.2.3.1"
    snmptrap(r.port, community="c1", trap_oid="1.3.6.1.4.1.9.9.41.2.0.1",
             varbinds=[(f"{clog}.2.11", "s", "SYS"), (f"{clog}.3.11", "i", 5), (f"{clog}.4.11", "s", "CONFIG_I"),
                       (f"{clog}.5.11", "s", "Configured from console by admin")])
    snmptrap(r.port, community="c1", trap_oid="1.3.6.1.4.1.9.9.362.0.4")
    snmptrap(r.port, community="c1", trap_oid="1.3.6.1.4.1.99999.7")
    r.barrier()
    assert [(a[0], a[3]) for a in alerts(r)] == [
        ("Cisco Syslog Message Generated",
         "'Cisco Syslog Message Generated' received from dist-sw: [SYS] CONFIG_I: Configured from console by admin"),
        ("Cisco CMI Running Config Changed",
         "Running configuration changed on dist-sw. A change was made to the active running configuration."),
        ("Enterprise Trap", "'Enterprise Trap' received from dist-sw. Check device logs for more details."),
    ]
    assert [a[1] for a in alerts(r)] == ["info"] * 3


def test_filters_drop_matching_traps_and_count_hits(receiver):
    r = receiver()
    r.add_device("edge-sw", "127.0.0.1", community="edgecomm")
    r.sql("INSERT INTO snmp_trap_filters (filter_string, description, match_type, case_sensitive, enabled) "
          "VALUES ('gigabitethernet0/3', 'noisy port', 'contains', 0, 1)")
    assert r.command("reload-filters")["success"]
    for _ in range(2):
        snmptrap(r.port, community="edgecomm", varbinds=LINK_DOWN_VARBINDS)
    snmptrap(r.port, community="edgecomm", trap_oid=COLD_START)
    r.barrier()
    assert r.count("Filtered trap from 127.0.0.1 (matched filter 1)") == 2
    assert r.sql("SELECT hit_count FROM snmp_trap_filters") == [(2,)]
    assert [h[1] for h in history(r)] == ["coldStart"]
    assert r.status()["trapCount"] == 1
    r.sql("UPDATE snmp_trap_filters SET enabled = 0")
    r.command("reload-filters")
    snmptrap(r.port, community="edgecomm", varbinds=LINK_DOWN_VARBINDS)
    r.barrier()
    assert [h[1] for h in history(r)] == ["coldStart", "linkDown"]


def test_port_in_use_then_free_and_stop_start(receiver):
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    holder.bind(("0.0.0.0", 0))
    port = holder.getsockname()[1]

    def configure(r):
        r.port = port
    r = receiver(configure)
    assert r.first_status["state"] == "trsError" and r.first_status["running"] is False
    assert r.count("Failed to bind trap receiver: ") == 1
    assert r.count("[SNMP] ⚠️ Trap receiver failed to start (non-fatal): ") == 1
    refused = r.command("start")
    assert refused["success"] is False and refused["message"].startswith(f"Trap receiver failed to start on port {port}")
    holder.close()
    started = r.command("start")
    assert started == {"success": True, "message": f"Trap receiver started on port {port}",
                       "status": started["status"]} and started["status"]["state"] == "trsRunning"
    stopped = r.command("stop")
    assert stopped["message"] == "Trap receiver stopped" and stopped["status"]["state"] == "trsStopped"
    assert r.command("start")["status"]["running"] is True
    r.add_device("edge-sw", "127.0.0.1", community="edgecomm")
    snmptrap(r.port, community="edgecomm", varbinds=LINK_DOWN_VARBINDS)
    r.barrier()
    assert r.status()["trapCount"] == 1


def test_the_dashboard_starts_the_receiver(program_data):
    from harness import free_port, start_dashboard
    port = free_port(socket.SOCK_DGRAM)
    d = start_dashboard(program_data, env_extra={"VELMORA_TRAP_PORT": port})
    try:
        d.program.wait_for_line(f"Trap receiver listening on UDP port {port}")
        assert f"[SNMP] Starting trap receiver on UDP port {port}..." in d.program.output
        db = d.data_folder / "snmp.db"
        import sqlite3
        with sqlite3.connect(db, timeout=10) as conn:
            conn.execute("INSERT INTO snmp_devices (name, ip, snmp_community) VALUES ('lab-sw', '127.0.0.1', 'labcomm')")
        snmptrap(port, community="labcomm", varbinds=LINK_DOWN_VARBINDS)
        d.program.wait_for_line("Creating alert: Interface Down (Trap) - Interface GigabitEthernet0/3 went down on lab-sw")
        with sqlite3.connect(db, timeout=10) as conn:
            assert conn.execute("SELECT trap_type, if_descr FROM snmp_trap_history").fetchall() == [
                ("linkDown", "GigabitEthernet0/3")]
    finally:
        d.stop()
