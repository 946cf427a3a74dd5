"""The SNMP engine against net-snmp's agent, compared with net-snmp's own tools.

Every authentication x privacy combination that the agent offers is walked by the engine
and by snmpbulkwalk (-Cr25); both must give the same OIDs and values. Wrong passwords must
fail with an error that names the USM counter, and a silent agent must cost exactly the
datagrams the options allow.
"""
import pytest

from snmpd_agent import (AUTH_PASSWORD, PRIV_PASSWORD, STATIC_ROOT, TABLE_ROWS, USERS, parse_tool_output,
                         probe_value)

SYS_OR_TABLE = "1.3.6.1.2.1.1.9"
STATIC_SCALARS = [f"{STATIC_ROOT}.1.{i}.0" for i in (1, 2, 3, 5, 6, 8, 9)]


def v3_args(auth, priv, user=None, auth_password=AUTH_PASSWORD, priv_password=PRIV_PASSWORD):
    """snmp-probe options for a user of the agent (auth None: the noAuthNoPriv user)."""
    from snmpd_agent import NOAUTH_USER, user_name
    if auth is None:
        return ["-v3", "-u", user or NOAUTH_USER, "-l", "noAuthNoPriv"]
    args = ["-v3", "-u", user or user_name(auth, priv), "-a", auth, "-A", auth_password]
    if priv:
        return args + ["-l", "authPriv", "-x", priv, "-X", priv_password]
    return args + ["-l", "authNoPriv"]


def comparable(result):
    assert result["success"], result["error"]
    return [(vb["oid"], probe_value(vb)) for vb in result["varBinds"]]


def check_user(snmpd, probe, engine_args, tool_args):
    base = ["--port", snmpd.port, "--timeout", 3000, "--retries", 2]
    expected_walk = parse_tool_output(snmpd.tool("snmpbulkwalk", tool_args + ["-Cr25", snmpd.address, STATIC_ROOT]))
    assert len(expected_walk) == len(STATIC_SCALARS) + 2 * TABLE_ROWS

    walk, _ = probe(*engine_args, *base, "walk", "127.0.0.1", STATIC_ROOT)
    assert comparable(walk) == expected_walk

    get, _ = probe(*engine_args, *base, "get", "127.0.0.1", *STATIC_SCALARS)
    assert comparable(get) == expected_walk[:len(STATIC_SCALARS)]

    getnext, _ = probe(*engine_args, *base, "getnext", "127.0.0.1", STATIC_ROOT)
    assert comparable(getnext) == expected_walk[:1]

    bulk, _ = probe(*engine_args, *base, "--max-repetitions", 10, "getbulk", "127.0.0.1", f"{STATIC_ROOT}.2")
    assert comparable(bulk) == expected_walk[len(STATIC_SCALARS):len(STATIC_SCALARS) + 10]


def test_v2c_requests_and_walks_match_net_snmp(snmpd, probe):
    check_user(snmpd, probe, ["-c", snmpd.community], ["-v2c", "-c", snmpd.community])
    expected = parse_tool_output(snmpd.tool("snmpbulkwalk", ["-v2c", "-c", snmpd.community, "-Cr25", snmpd.address,
                                                            SYS_OR_TABLE]))
    walk, _ = probe("-c", snmpd.community, "--port", snmpd.port, "walk", "127.0.0.1", SYS_OR_TABLE)
    assert comparable(walk) == expected


def test_v3_no_auth_no_priv_matches_net_snmp(snmpd, probe):
    check_user(snmpd, probe, v3_args(None, None), snmpd.v3_tool_args())


@pytest.mark.parametrize("auth,priv", [(a, p) for a, p, _ in USERS], ids=[u for _, _, u in USERS])
def test_v3_every_security_combination_matches_net_snmp(snmpd, probe, auth, priv):
    check_user(snmpd, probe, v3_args(auth, priv), snmpd.v3_tool_args(auth, priv))


@pytest.mark.parametrize("case,args,counter", [
    ("wrong auth password", v3_args("SHA-256", "AES", auth_password="not-the-password"), "usmStatsWrongDigests"),
    ("wrong auth protocol", v3_args("SHA", "AES", user="u_sha256_aes"), "usmStatsWrongDigests"),
    ("unknown user", v3_args("SHA", None, user="nobody"), "usmStatsUnknownUserNames"),
    ("level above the user's", v3_args("MD5", "DES", user="u_md5_nopriv"), "usmStatsUnsupportedSecLevels"),
    # net-snmp drops what it cannot decrypt without a Report; the error says so.
    ("wrong priv password", v3_args("SHA", "AES-256", priv_password="not-the-password"), "usmStatsDecryptionErrors"),
    ("wrong priv protocol", v3_args("SHA", "AES", user="u_sha_des"), "usmStatsDecryptionErrors"),
])
def test_v3_security_failures_name_the_usm_counter(snmpd, probe, case, args, counter):
    result, _ = probe(*args, "--port", snmpd.port, "--timeout", 1000, "--retries", 1,
                      "get", "127.0.0.1", f"{STATIC_ROOT}.1.1.0")
    assert not result["success"], case
    assert counter in result["error"], result["error"]
    assert result["varBinds"] == []


def test_silent_agent_v2c_sends_one_datagram_per_attempt(silent_peer, probe):
    result, _ = probe("-c", "public", "--port", silent_peer.port, "--timeout", 300, "--retries", 3,
                      "get", "127.0.0.1", "1.3.6.1.2.1.1.1.0")
    assert result["success"] is False
    assert result["error"] == "Failed after 3 attempts"
    assert len(silent_peer.datagrams) == 3
    assert len(set(silent_peer.datagrams)) == 1, "every attempt re-sends the same bytes"
    assert result["responseTimeMs"] >= 3 * 300 + 2 * 100


def test_silent_agent_v3_fails_discovery_with_one_datagram(silent_peer, probe):
    result, _ = probe(*v3_args("SHA", "AES"), "--port", silent_peer.port, "--timeout", 300, "--retries", 3,
                      "get", "127.0.0.1", "1.3.6.1.2.1.1.1.0")
    assert result["error"] == "Engine discovery failed: Timeout - no response from device"
    assert len(silent_peer.datagrams) == 1


def test_walk_of_a_large_subtree_matches_net_snmp(snmpd, probe):
    """The whole interface table and the IP group: many GETBULK pages, every value type."""
    for root in ("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.4.20", "1.3.6.1.2.1.1.9"):
        expected = parse_tool_output(snmpd.tool("snmpbulkwalk", snmpd.v3_tool_args("SHA-512", "AES-256") +
                                                ["-Cr25", snmpd.address, root]))
        walk, _ = probe(*v3_args("SHA-512", "AES-256"), "--port", snmpd.port, "walk", "127.0.0.1", root)
        assert comparable(walk) == expected, root


def test_concurrent_v3_requests_from_many_threads(snmpd, probe):
    result, _ = probe(*v3_args("SHA-256", "AES-192"), "--port", snmpd.port, "--repeat", 25, "--threads", 4,
                      "get", "127.0.0.1", f"{STATIC_ROOT}.1.2.0")
    assert result["iterations"] == 100
    assert result["failures"] == 0, result["firstError"]
