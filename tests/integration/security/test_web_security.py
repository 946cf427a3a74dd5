"""The dashboard under attack from a client on loopback: cross-site requests, oversized
bodies, console floods, slow-route exhaustion, stale sessions, password guessing and user
names that hide what they are."""
import concurrent.futures
import socket
import statistics
import threading
import time

import requests

from harness import ADMIN_PASSWORD, login


def create_user(admin, url, name, password="Passw0rd-long", role="viewer", **extra):
    body = dict(username=name, password=password, role=role, is_active=True, **extra)
    return admin.post(url + "/api/users", json=body, timeout=30).json()


def user_id(admin, url, name):
    return next(u["id"] for u in admin.get(url + "/api/users").json()["users"] if u["username"] == name)


def test_cookie_is_same_site_strict_after_its_attributes(dashboard):
    r = requests.post(dashboard.url + "/api/login", json={"username": "admin", "password": ADMIN_PASSWORD})
    assert r.headers["Set-Cookie"].endswith("; Path=/; HttpOnly; Max-Age=86400; SameSite=Strict")
    out = requests.get(dashboard.url + "/api/logout", cookies=r.cookies, allow_redirects=False)
    assert out.headers["Set-Cookie"] == "session_token=; Path=/; HttpOnly; Max-Age=0; SameSite=Strict"


def test_cross_site_and_non_json_writes_are_refused(dashboard, admin):
    url = dashboard.url
    body = '{"username":"intruder","password":"Intruder-pass1","role":"admin","is_active":true}'
    own = f"http://127.0.0.1:{dashboard.port}"
    cases = [  # (headers, expected status)
        ({"Content-Type": "text/plain", "Origin": "http://evil.example"}, 403),
        ({"Content-Type": "application/json", "Origin": "http://evil.example"}, 403),
        ({"Content-Type": "application/json", "Origin": "null"}, 403),
        ({"Content-Type": "application/json", "Referer": "http://evil.example/page"}, 403),
        # Same host name, other port: another origin.
        ({"Content-Type": "application/json", "Origin": f"http://127.0.0.1:{dashboard.port + 1}"}, 403),
        ({"Content-Type": "text/plain"}, 415),
        ({"Content-Type": "application/x-www-form-urlencoded"}, 415),
        # A malformed multipart body is already refused by the HTTP layer.
        ({"Content-Type": "multipart/form-data; boundary=x"}, (400, 415)),
    ]
    for headers, status in cases:
        r = admin.post(url + "/api/users", data=body, headers=headers, timeout=30)
        assert r.status_code in (status if isinstance(status, tuple) else (status,)), (headers, r.status_code, r.text)
        assert r.status_code == 400 or r.json()["success"] is False
    assert admin.put(url + "/api/users/0", data='{"email":"x@evil.example"}',
                     headers={"Content-Type": "application/json", "Origin": "http://evil.example"}).status_code == 403
    assert admin.delete(url + "/api/users/5", headers={"Origin": "http://evil.example"}).status_code == 403
    assert [u["username"] for u in admin.get(url + "/api/users").json()["users"]] == ["admin"]
    # Reading is not affected, and our own origin (as a page sends it) writes as before.
    assert admin.get(url + "/api/users", headers={"Origin": "http://evil.example"}).json()["success"] is True
    ok = admin.post(url + "/api/users", data=body.replace("intruder", "ops1"),
                    headers={"Content-Type": "application/json; charset=utf-8", "Origin": own,
                             "Referer": own + "/user_management.html"}).json()
    assert ok == {"success": True, "message": "User created successfully"}


def test_body_limit_refuses_before_reading(dashboard, admin):
    url = dashboard.url
    # A client without a session declares a 400 MB body and sends none of it: the answer
    # comes at once, without the server waiting for (or holding) the body.
    with socket.create_connection(("127.0.0.1", dashboard.port), timeout=10) as s:
        s.sendall(b"POST /no/such/route HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  b"Content-Length: 400000000\r\n\r\n")
        # The body that was never read is not taken for a next request: after the answer the
        # connection ends (a socket time-out here would mean it stayed open).
        data = b""
        while chunk := s.recv(4096):
            data += chunk
    reply = data.decode()
    assert reply.startswith("HTTP/1.1 413") and reply.count("HTTP/1.1") == 1, reply
    # 5 MB to an ordinary route is refused even for a signed-in administrator.
    big = '{"username":"' + "x" * (5 << 20) + '"}'
    assert admin.post(url + "/api/users", data=big, headers={"Content-Type": "application/json"}).status_code == 413
    # The import routes take a large export from a signed-in operator, but not without a session.
    doc = '{"files":[{"device_name":"sw1","content":"' + "QUJD" * (2 << 20) + '"}]}'
    headers = {"Content-Type": "application/json"}
    assert requests.post(url + "/api/config-files-backup/import", data=doc, headers=headers).status_code == 413
    reply = admin.post(url + "/api/config-files-backup/import", data=doc, headers=headers, timeout=60)
    assert reply.status_code == 200 and reply.json()["success"] is True, reply.text[:300]


def test_console_lines_quoting_request_data_are_short(dashboard, admin):
    url = dashboard.url
    name = "N" * 100_000
    requests.post(url + "/api/login", json={"username": name, "password": "x"}, timeout=30)
    # A caller without a session gets nothing of its body printed, nor the arrival line.
    requests.post(url + "/api/backup/start-orv", json={"device_ids": [1], "pad": "P" * 100_000}, timeout=30)
    time.sleep(0.5)
    out = dashboard.program.output
    assert max(len(line) for line in out.splitlines()) < 1000
    assert "start-orv endpoint HIT" not in out and "Request body" not in out
    assert "[DEBUG] Session validation FAILED!" in out
    admin.post(url + "/api/backup/start-orv", json={"device_ids": [], "pad": "Q" * 100_000}, timeout=30)
    time.sleep(0.5)
    out = dashboard.program.output
    assert "[DEBUG] /api/backup/start-orv endpoint HIT!" in out and "[DEBUG] Request body: {" in out
    assert max(len(line) for line in out.splitlines()) < 1000


class SilentSmtp:
    """Accepts connections and never says a word, like a mail server that hangs."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(100)
        self.port = self.server.getsockname()[1]
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            self.held.append(conn)

    def close(self):
        self.server.close()
        for c in self.held:
            c.close()


def test_slow_operations_are_bounded_and_sign_in_still_answers(dashboard, admin):
    url = dashboard.url
    smtp = SilentSmtp()
    try:
        admin.post(url + "/api/email/settings", json=dict(
            smtp_server="127.0.0.1", smtp_port=smtp.port, security="None", username="", password="",
            from_address="velmora@example.net", to_addresses=["noc@example.net"], source_description="x",
            notifications_enabled=True, backup_notify=True)).raise_for_status()
        create_user(admin, url, "viewer1", password="viewerpass")
        viewer = login(dashboard, "viewer1", "viewerpass")
        cookies = viewer.cookies.get_dict()

        def test_mail(_):
            try:
                r = requests.post(url + "/api/email/test", json={}, cookies=cookies, timeout=4)
                return r.status_code, r.json()
            except requests.Timeout:
                return "hung", None

        with concurrent.futures.ThreadPoolExecutor(80) as pool:
            results = list(pool.map(test_mail, range(80)))
            busy = [r for r in results if r[0] == 503]
            assert len([r for r in results if r[0] == "hung"]) <= 8
            assert len(busy) >= 72
            assert busy[0][1] == {"success": False,
                                  "error": "The server is busy with other slow operations, try again in a moment"}
            # While the slots are taken, sign-in and pages still answer at once.
            start = time.monotonic()
            login(dashboard)
            assert requests.get(url + "/login", timeout=5).status_code == 200
            assert time.monotonic() - start < 3
    finally:
        smtp.close()


def test_sessions_end_when_the_account_is_disabled_or_its_password_changes(dashboard, admin):
    url = dashboard.url
    for name in ("alice1", "bob1"):
        create_user(admin, url, name, password="FirstPass-1", role="operator")
    alice = login(dashboard, "alice1", "FirstPass-1")
    bob = login(dashboard, "bob1", "FirstPass-1")
    bob_second = login(dashboard, "bob1", "FirstPass-1")
    assert alice.get(url + "/api/users/current").json()["success"] is True

    aid, bid = user_id(admin, url, "alice1"), user_id(admin, url, "bob1")
    admin.put(url + f"/api/users/{aid}", json=dict(username="alice1", role="operator", is_active=False)).raise_for_status()
    assert alice.get(url + "/api/users/current").json() == {"success": False, "error": "Unauthorized"}
    # Enabled again, the old session stays over.
    admin.put(url + f"/api/users/{aid}", json=dict(username="alice1", role="operator", is_active=True))
    assert alice.get(url + "/api/users/current").json()["success"] is False
    assert login(dashboard, "alice1", "FirstPass-1").get(url + "/api/users/current").json()["success"] is True

    # Bob changes his own password: his other session ends, the one he used goes on.
    r = bob.put(url + f"/api/users/{bid}", json=dict(username="bob1", role="operator", is_active=True,
                                                      password="SecondPass-2"))
    assert r.json()["success"] is False  # operators may not manage users: the admin does it
    admin.put(url + f"/api/users/{bid}", json=dict(username="bob1", role="operator", is_active=True,
                                                   password="SecondPass-2")).raise_for_status()
    for s in (bob, bob_second):
        assert s.get(url + "/api/users/current").json() == {"success": False, "error": "Unauthorized"}
    assert admin.get(url + "/api/users/current").json()["success"] is True

    # The built-in administrator's password: other sessions end, the changing one goes on.
    other_admin = login(dashboard)
    admin.put(url + "/api/users/0", json={"email": "", "password": "NewAdminPass-9"}).raise_for_status()
    assert other_admin.get(url + "/api/users/current").json()["success"] is False
    assert admin.get(url + "/api/users/current").json()["success"] is True


def test_failed_admin_sign_ins_are_slowed_per_address(dashboard):
    url = dashboard.url + "/api/login"

    def attempt(password):
        return requests.post(url, json={"username": "admin", "password": password}, timeout=30).json()

    for _ in range(5):
        assert attempt("wrong") == {"success": False, "message": "Invalid username or password"}
    assert attempt("wrong")["message"] == "Invalid username or password"
    # Now the address waits; even the right password does not bypass the wait.
    refused = attempt(ADMIN_PASSWORD)
    assert refused["success"] is False and refused["message"].startswith("Too many failed sign-ins; try again in ")
    time.sleep(1.2)
    assert attempt(ADMIN_PASSWORD)["success"] is True
    # A success clears the address: five more free tries.
    for _ in range(5):
        assert attempt("wrong")["message"] == "Invalid username or password"
    assert attempt(ADMIN_PASSWORD)["success"] is True


def test_unknown_user_names_take_as_long_as_known_ones(dashboard, admin):
    url = dashboard.url
    # Four wrong passwords each (a fifth would lock the account and answer early).
    known_names = ["known1", "known2"]
    for name in known_names:
        create_user(admin, url, name)

    def timed(name):
        start = time.perf_counter()
        requests.post(url + "/api/login", json={"username": name, "password": "Wrong-pass-1"}, timeout=30)
        return time.perf_counter() - start

    known, unknown = [], []
    for i in range(8):  # interleaved, so a burst of load on the machine hits both
        known.append(timed(known_names[i % 2]))
        unknown.append(timed(f"nobody{i}"))
    # Both compute the hash (PBKDF2, 10,000 rounds), the bulk of the work; without it an
    # unknown name answered in about a quarter of the time.
    assert statistics.median(unknown) > statistics.median(known) * 0.45, (known, unknown)


def test_user_names_with_control_characters_or_blanks_are_refused(dashboard, admin):
    url = dashboard.url
    for name in ("admin\u0000", "admin ", " ops", "op\ts", "op\u007fs", "line\nbreak"):
        reply = create_user(admin, url, name)
        assert reply["success"] is False and "Username must not" in reply["error"], (name, reply)
    create_user(admin, url, "ops2")
    uid = user_id(admin, url, "ops2")
    reply = admin.put(url + f"/api/users/{uid}", json=dict(username="ops2 ", role="viewer", is_active=True)).json()
    assert reply["success"] is False and "Username must not" in reply["error"]
    assert sorted(u["username"] for u in admin.get(url + "/api/users").json()["users"]) == ["admin", "ops2"]
