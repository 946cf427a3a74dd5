"""Sign-in, sessions, guards and user administration through the HTTP API."""
import hashlib
import json
import sqlite3

import requests

from harness import ADMIN_PASSWORD, login


def post_json(s, url, body):
    return s.post(url, json=body, timeout=30).json()


def test_login_cookie_and_session_routes(dashboard):
    r = requests.post(dashboard.url + "/api/login", json={"username": "Admin", "password": ADMIN_PASSWORD})
    assert r.json() == {"success": True, "redirect": "/app_shell.html", "username": "admin", "role": "admin"}
    cookies = [v for k, v in r.raw.headers.items() if k.lower() == "set-cookie"]
    assert len(cookies) == 1
    token = cookies[0].split(";")[0].split("=", 1)[1]
    assert token.startswith("zqvex-")
    assert cookies[0] == f"session_token={token}; Path=/; HttpOnly; Max-Age=86400; SameSite=Strict"
    jar = {"session_token": token}
    assert requests.get(dashboard.url + "/api/users/current", cookies=jar).json() == {
        "success": True, "username": "admin", "role": "admin"}
    hb = requests.get(dashboard.url + "/api/session-heartbeat", cookies=jar).json()
    assert hb["success"] and hb["authenticated"] and hb["timestamp"][10] == "T"
    assert requests.get(dashboard.url + "/", cookies=jar, allow_redirects=False).headers["Location"] == "/app_shell.html"

    out = requests.get(dashboard.url + "/api/logout", cookies=jar, allow_redirects=False)
    assert out.status_code == 302 and out.headers["Location"] == "/login"
    assert out.headers["Set-Cookie"] == "session_token=; Path=/; HttpOnly; Max-Age=0; SameSite=Strict"
    # The session is over on the server too: the old token no longer works.
    assert requests.get(dashboard.url + "/api/users/current", cookies=jar).json() == {
        "success": False, "error": "Unauthorized"}
    # A made-up built-in administrator token is refused.
    forged = {"session_token": "zqvex-anything"}
    assert requests.get(dashboard.url + "/api/session-heartbeat", cookies=forged).json() == {
        "success": False, "error": "Session expired", "authenticated": False}


def test_login_failures(dashboard):
    url = dashboard.url + "/api/login"
    assert requests.post(url, json={"username": "admin", "password": "nope"}).json() == {
        "success": False, "message": "Invalid username or password"}
    assert requests.post(url, json={"username": "admin"}).json() == {
        "success": False, "message": "Login error: key not found: password"}
    assert requests.post(url, data="not json").json()["message"].startswith("Login error: ")


def test_page_guards_fallback_and_static_folder(dashboard, admin):
    u = dashboard.url
    r = requests.get(u + "/", allow_redirects=False)
    assert (r.status_code, r.headers["Location"]) == (303, "/login")
    assert requests.get(u + "/network_devices.html", allow_redirects=False).headers["Location"] == "/login"
    assert requests.get(u + "/backup_operations.html", allow_redirects=False).headers["Location"] == "/login.html"
    assert requests.get(u + "/login.html", allow_redirects=False).headers["Location"] == "/login"
    # HEAD and OPTIONS reach the static fallback; a trailing slash matches no route.
    assert requests.head(u + "/").status_code == 404
    assert requests.options(u + "/api/users").status_code == 404
    assert admin.get(u + "/api/users/").status_code == 404
    # A missing favicon is an empty 200; unknown css is a 404 with its text.
    # Names that would leave the static folder never reach a file outside it.
    for path in ("/..%2f..%2fetc%2fpasswd.js", "/../../etc/passwd.css", "/images/..%2f..%2f..%2fetc%2fx.png"):
        r = requests.get(u + path)
        assert r.status_code in (400, 404) and "root:" not in r.text
    r = admin.get(u + "/themes/dark.css")
    assert (r.status_code, r.text) == (404, "CSS file not found")
    dashboard.program.wait_for_line("CSS file not found: ")


def test_syslog_only_mode_guards_ten_pages(dashboard, admin):
    db = sqlite3.connect(dashboard.data_folder / "switches.db")
    db.execute("UPDATE system_settings SET setting_value='true' WHERE setting_key='syslog_only_mode'")
    db.commit()
    guarded = ["/dashboard.html", "/reports.html", "/restore_insights.html", "/configuration_changes.html",
               "/configuration_timeline.html", "/backup_history.html", "/backup_compliance.html",
               "/device_groups.html", "/backup_profiles.html", "/backup_operations.html"]
    for page in guarded:
        r = admin.get(dashboard.url + page, allow_redirects=False)
        assert (r.status_code, r.text) == (403, "Access denied in Syslog Only Mode"), page
        assert requests.get(dashboard.url + page, allow_redirects=False).status_code == 303
    assert admin.get(dashboard.url + "/syslog.html", allow_redirects=False).status_code != 403
    db.execute("UPDATE system_settings SET setting_value=' true' WHERE setting_key='syslog_only_mode'")
    db.commit()
    assert admin.get(dashboard.url + "/reports.html", allow_redirects=False).status_code != 403


def test_user_administration_and_lockout(dashboard, admin):
    u = dashboard.url + "/api/users"
    users = admin.get(u).json()
    assert users == {"success": True, "users": [{"id": 0, "username": "admin", "email": "", "role": "admin",
                                                  "is_active": True, "is_locked": False,
                                                  "last_login": "-", "created_at": "-"}]}
    assert admin.get(u + "/abc").json() == {"success": False, "error": "invalid integer: abc"}
    cases = [
        ({"username": "Admin", "password": "longenough", "role": "viewer", "is_active": True},
         "Username 'admin' is reserved for the system administrator"),
        ({"username": "bob", "password": "short77", "role": "viewer", "is_active": True},
         "Password must be at least 8 characters"),
        ({"username": "bob", "password": "longenough", "role": "Viewer", "is_active": True}, "Invalid role"),
        ({"username": "bob", "password": "longenough", "role": "viewer"}, "key not found: is_active"),
    ]
    for body, error in cases:
        assert post_json(admin, u, body) == {"success": False, "error": error}
    assert post_json(admin, u, {"username": "bob", "password": "longenough", "role": "viewer",
                                "is_active": True}) == {"success": True, "message": "User created successfully"}
    assert post_json(admin, u, {"username": "bob", "password": "longenough", "role": "viewer",
                                "is_active": True})["error"] == "Username already exists"
    listed = admin.get(u).json()["users"][1]
    bob_id = listed["id"]
    assert (listed["username"], listed["email"], listed["last_login"]) == ("bob", "", "NULL")

    # The stored hash is PBKDF2-HMAC-SHA256 of the password with the salt text, 10,000 rounds.
    users_db = sqlite3.connect(dashboard.data_folder / "users.db")
    stored, salt = users_db.execute("SELECT password_hash, salt FROM users WHERE username='bob'").fetchone()
    assert stored == hashlib.pbkdf2_hmac("sha256", b"longenough", salt.encode(), 10000).hex()

    # A viewer reads but may not administer.
    bob = login(dashboard, "bob", "longenough")
    assert bob.get(u).json() == {"success": False, "error": "You don't have permission for this action"}

    # Five wrong passwords lock the account; the right one no longer helps.
    url = dashboard.url + "/api/login"
    answers = [requests.post(url, json={"username": "bob", "password": "wrong-pass"}).json()["message"]
               for _ in range(5)]
    assert answers == ["Invalid username or password"] * 4 + ["Account locked due to too many failed login attempts"]
    assert requests.post(url, json={"username": "bob", "password": "longenough"}).json()["message"] == \
        "Account is locked due to too many failed login attempts"
    # An edit without is_locked keeps the lock; an explicit unlock releases it.
    body = {"username": "bob", "role": "operator", "is_active": True, "password": ""}
    assert admin.put(f"{u}/{bob_id}", json=body).json()["message"] == "User updated successfully"
    assert admin.get(f"{u}/{bob_id}").json()["user"]["is_locked"] is True
    admin.put(f"{u}/{bob_id}", json={**body, "is_locked": False})
    assert login(dashboard, "bob", "longenough").get(dashboard.url + "/api/users/current").json()["role"] == "operator"
    assert admin.put(f"{u}/9999", json=body).json() == {"success": False, "error": "User not found"}

    # The built-in administrator: e-mail and password live in files; the password hashed.
    assert admin.put(u + "/0", json={"email": "ops@example.net"}).json()["message"] == "Admin email updated successfully"
    assert admin.put(u + "/0", json={"email": "ops@example.net", "password": "NewAdminPw1"}).json()["message"] == \
        "Admin password updated successfully"
    stored_admin = json.loads((dashboard.data_folder / "admin_password.json").read_text())
    assert "NewAdminPw1" not in json.dumps(stored_admin)
    assert (dashboard.data_folder / "admin_password.json").stat().st_mode & 0o777 == 0o600
    login(dashboard, "admin", "NewAdminPw1")
    assert admin.delete(u + "/0").json() == {"success": False, "error": "Cannot delete default admin user"}
    assert admin.delete(f"{u}/{bob_id}").json() == {"success": True, "message": "User deleted successfully"}
    assert admin.delete(f"{u}/{bob_id}").json() == {"success": False, "error": "User not found"}


def test_plain_admin_password_file_is_migrated(program_data):
    from harness import start_dashboard
    folder = program_data / "Velmora"
    folder.mkdir()
    (folder / "admin_password.json").write_text('{"password":"OldPlainPass9"}')
    d = start_dashboard(program_data)
    try:
        login(d, "admin", "OldPlainPass9")
        stored = json.loads((folder / "admin_password.json").read_text())
        assert set(stored) == {"password_hash", "salt"}
        assert "OldPlainPass9" not in d.program.output
    finally:
        d.stop()


def test_user_routes_refuse_a_body_that_is_not_a_json_object(dashboard, admin):
    u = dashboard.url + "/api/users"
    assert admin.put(u + "/0", json={"email": "ops@example.net"}).json()["success"] is True
    headers = {"Content-Type": "application/json"}
    for body in ('{"email": "ops@exa', "not json", "[1, 2]", ""):
        cut = admin.put(u + "/0", data=body, headers=headers).json()
        assert cut["success"] is False and "key not found" not in cut["error"], (body, cut)
        created = admin.post(u, data=body, headers=headers).json()
        assert created["success"] is False and "key not found" not in created["error"], (body, created)
    # The cut-off update changed nothing.
    assert json.loads((dashboard.data_folder / "admin_email.json").read_text()) == {"email": "ops@example.net"}
    assert [x["username"] for x in admin.get(u).json()["users"]] == ["admin"]


def test_a_page_not_installed_answers_not_found_without_server_paths(program_data, tmp_path):
    import shutil
    from harness import BIN, start_dashboard
    bin_dir = tmp_path / "bin"
    (bin_dir / "static").mkdir(parents=True)
    shutil.copy2(BIN / "dashboard", bin_dir / "dashboard")
    for item in (BIN / "static").iterdir():
        if item.name not in ("batch_processing.html", "batch_processing.js", "system_backup.html"):
            (bin_dir / "static" / item.name).symlink_to(item)
    dash = start_dashboard(program_data, bin_dir=bin_dir)
    try:
        admin = login(dash)
        for path, text in (("/system_backup.html", "HTML file not found"),
                           ("/batch_processing.html", "HTML file not found"),
                           ("/batch_processing.js", "JS file not found")):
            r = admin.get(dash.url + path, timeout=30)
            assert (r.status_code, r.text) == (404, text), path
            assert str(tmp_path) not in r.text
        dash.program.wait_for_line("HTML file not found: " + str(bin_dir / "static" / "system_backup.html"))
    finally:
        dash.stop()
