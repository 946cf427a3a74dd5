"""Text bodies are gzipped at a fast level for clients that take gzip, and never handed to the
HTTP library's own (slowest-setting Brotli) compression."""
import gzip

import pytest
import requests

from harness import BIN

BROWSER = "gzip, deflate, br"


@pytest.mark.parametrize("path, accept, encoded", [
    ("/lib/chart.umd.js", BROWSER, "gzip"),          # a large script a page loads
    ("/lib/chart.umd.js", "br", None),               # Brotli alone is not used: sent as it stands
    ("/lib/chart.umd.js", "gzip;q=0, br", None),     # gzip refused outright
    ("/lib/chart.umd.js", "identity", None),
    ("/favicon.svg", BROWSER, None),                 # under 1 KB: not worth it
    ("/login.html", "*", "gzip"),
])
def test_static_files(dashboard, path, accept, encoded):
    file = BIN / "static" / path.lstrip("/")
    r = requests.get(dashboard.url + path, headers={"Accept-Encoding": accept}, stream=True)
    raw = r.raw.read(decode_content=False)
    assert r.status_code == 200 and r.headers.get("Content-Encoding") == encoded
    assert r.headers.get("Vary") == "Accept-Encoding"
    body = gzip.decompress(raw) if encoded else raw
    if path != "/login.html":  # the login page is framed on its way out
        assert body == file.read_bytes()
    assert int(r.headers["Content-Length"]) == len(raw)


def test_json_answers_small_and_large(dashboard, admin):
    small = admin.get(dashboard.url + "/api/users/current", headers={"Accept-Encoding": BROWSER}, stream=True)
    small_raw = small.raw.read(decode_content=False)
    assert "Content-Encoding" not in small.headers and small_raw.startswith(b"{")
    # A big answer (the page list is embedded JSON of a few KB) is gzipped and reads back whole.
    large = requests.get(dashboard.url + "/pages.json", headers={"Accept-Encoding": BROWSER}, stream=True)
    raw = large.raw.read(decode_content=False)
    assert large.headers.get("Content-Encoding") == "gzip"
    assert gzip.decompress(raw) == (BIN / "static" / "pages.json").read_bytes()

