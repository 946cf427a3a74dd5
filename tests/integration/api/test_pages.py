"""Pages built from the shared frame and the page list the menu and the routes share."""
import shutil

import requests

from harness import BIN, login, start_dashboard


def test_page_list_and_framed_pages(dashboard, admin):
    u = dashboard.url
    listed = requests.get(u + "/pages.json")
    assert listed.status_code == 200 and listed.headers["Content-Type"] == "application/json"
    assert listed.content == (BIN / "static" / "pages.json").read_bytes()

    # A page sent by the file sender keeps its tag and 304 when it is framed.
    first = admin.get(u + "/system_backup.html")
    assert first.status_code == 200 and first.headers["Content-Type"] == "text/html"
    text = first.content.decode()
    assert text.startswith("<!doctype html>") and "<h1>System Backup</h1>" in text and "page-frame" not in text
    again = admin.get(u + "/system_backup.html", headers={"If-None-Match": first.headers["ETag"]})
    assert (again.status_code, again.text) == (304, "")
    # A page outside the menu is framed as well.
    compare = admin.get(u + "/backup_compare.html").content.decode()
    assert "<title>Compare Backups · Velmora</title>" in compare and '<script src="/dom.js"></script>' in compare


def test_a_malformed_page_answers_500_and_names_its_fault(program_data, tmp_path):
    bin_dir = tmp_path / "bin"
    (bin_dir / "static").mkdir(parents=True)
    shutil.copy2(BIN / "dashboard", bin_dir / "dashboard")
    broken = {"reports.html", "system_backup.html", "backup_compare.html"}
    for item in (BIN / "static").iterdir():
        if item.name in broken:
            (bin_dir / "static" / item.name).write_text('<page-frame title="Broken">no end\n')
        else:
            (bin_dir / "static" / item.name).symlink_to(item)
    dash = start_dashboard(program_data, bin_dir=bin_dir)
    try:
        admin = login(dash)
        for name in sorted(broken):  # a menu page, a file-sender page, a page outside the menu
            r = admin.get(dash.url + "/" + name, timeout=30)
            assert (r.status_code, r.text) == (500, "Internal server error"), name
        dash.program.wait_for_line("Error serving HTML: reports.html: page frame: </page-frame> is missing")
        dash.program.wait_for_line("Error serving HTML: page frame: </page-frame> is missing")
    finally:
        dash.stop()
