"""A Range header that runs past the end of an answer's body is ignored: the whole body is sent,
never bytes from beyond it. Ranges inside the body are cut as before."""
import gzip

import pytest
import requests

from harness import BIN


def raw_get(url, session=None, **headers):
    r = (session or requests).get(url, headers=headers, stream=True)
    return r, r.raw.read(decode_content=False)


@pytest.mark.parametrize("range_header", ["bytes=1000-2000", "bytes=0-5000", "bytes=5-", "bytes=0-3,1000-1001"])
def test_ranges_past_the_end_send_the_whole_body(dashboard, admin, range_header):
    url = dashboard.url + "/api/users/current"
    whole = admin.get(url).content
    assert len(whole) < 100
    r, body = raw_get(url, admin, Range=range_header.replace("5-", f"{len(whole) + 5}-"))
    assert body == whole and "Content-Range" not in r.headers
    assert int(r.headers["Content-Length"]) == len(whole)

    # A static file, plain and gzipped: the range is checked against what is sent.
    file = (BIN / "static" / "lib" / "chart.umd.js").read_bytes()
    r, body = raw_get(dashboard.url + "/lib/chart.umd.js", Range=f"bytes=0-{len(file) + 10}",
                      **{"Accept-Encoding": "identity"})
    assert body == file
    r, body = raw_get(dashboard.url + "/lib/chart.umd.js", Range=f"bytes=0-{len(file) - 1}",
                      **{"Accept-Encoding": "gzip"})
    assert r.headers.get("Content-Encoding") == "gzip" and gzip.decompress(body) == file


def test_ranges_inside_the_body_are_cut(dashboard, admin):
    url = dashboard.url + "/api/users/current"
    whole = admin.get(url).content
    for header, part in [("bytes=0-5", whole[:6]), ("bytes=-4", whole[-4:]), ("bytes=3-", whole[3:])]:
        r, body = raw_get(url, admin, Range=header)
        assert body == part, header
        assert r.headers["Content-Range"].startswith("bytes ") and int(r.headers["Content-Length"]) == len(part)
