"""A plain SMTP server (aiosmtpd) that drops every delivered message into a folder.

For tests outside Python (the browser tests) that need a real mail peer:

    /usr/bin/python3 tests/peers/mail_sink.py --port 2525 --folder /tmp/mails

Listens on 127.0.0.1 (or --host), prints "mail sink listening on HOST:PORT" once it
accepts connections, and writes each message as NNNN.eml (the raw DATA section) with a
NNNN.json beside it ({"mail_from", "rcpt_tos", "peer"}). Each message is written to a
temporary name first and renamed, so a reader never sees half a file; the .json is written
before the .eml, so a reader waiting for the .eml finds both. Ends on SIGTERM or SIGINT.
"""
import argparse
import json
import os
import pathlib
import signal
import sys
import threading

from aiosmtpd.controller import Controller


class FolderHandler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    def _write(self, path, data):
        temp = path.with_name(path.name + ".part")
        temp.write_bytes(data)
        os.replace(temp, path)

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            stem = f"{self.count:04d}"
        content = envelope.original_content or envelope.content
        if isinstance(content, str):
            content = content.encode("utf-8")
        meta = {"mail_from": envelope.mail_from, "rcpt_tos": list(envelope.rcpt_tos),
                "peer": list(session.peer) if session.peer else None}
        self._write(self.folder / f"{stem}.json", json.dumps(meta).encode("utf-8"))
        self._write(self.folder / f"{stem}.eml", content)
        print(f"mail sink received {stem} from {envelope.mail_from} to {', '.join(envelope.rcpt_tos)}", flush=True)
        return "250 2.0.0 Message accepted"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True)
    args = parser.parse_args()

    folder = pathlib.Path(args.folder)
    folder.mkdir(parents=True, exist_ok=True)
    controller = Controller(FolderHandler(folder), hostname=args.host, port=args.port, ready_timeout=30)
    controller.start()
    print(f"mail sink listening on {args.host}:{args.port}", flush=True)

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    stop.wait()
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
