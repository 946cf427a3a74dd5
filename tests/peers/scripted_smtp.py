"""A scripted SMTP server for the failure paths that a real server rarely shows.

Each connection is answered from a script: a greeting and one reply per command verb.
A reply is the text to send (several lines joined by "\\r\\n" for a multi-line reply),
or one of the actions CLOSE (close the connection without answering) and SILENT (answer
nothing; the connection stays open until the client gives up). A list of replies is
used one per command, in order, the last one repeating.

Verbs: EHLO, HELO, STARTTLS, AUTH (the AUTH LOGIN command), AUTH_USER and AUTH_PASS (the
Base64 lines after it), MAIL, RCPT, DATA, END_DATA (after the final "."), QUIT, RSET,
NOOP. Everything received is kept in `commands` (lines) and `messages` (DATA sections).

Used by tests/integration/mail; runnable alone for manual tries (prints its port):
    python3 scripted_smtp.py
"""
import socket
import threading

DEFAULT_REPLIES = {
    "GREETING": "220 scripted.test ESMTP ready",
    "EHLO": "250-scripted.test\r\n250-AUTH LOGIN\r\n250 8BITMIME",
    "HELO": "250 scripted.test",
    "STARTTLS": "454 4.7.0 TLS not available",
    "AUTH": "334 VXNlcm5hbWU6",
    "AUTH_USER": "334 UGFzc3dvcmQ6",
    "AUTH_PASS": "235 2.7.0 Authentication successful",
    "MAIL": "250 2.1.0 Ok",
    "RCPT": "250 2.1.5 Ok",
    "DATA": "354 End data with <CR><LF>.<CR><LF>",
    "END_DATA": "250 2.0.0 Ok: queued",
    "QUIT": "221 2.0.0 Bye",
    "RSET": "250 Ok",
    "NOOP": "250 Ok",
}


class ScriptedSmtpServer:
    def __init__(self, host="127.0.0.1", **script):
        self.replies = dict(DEFAULT_REPLIES)
        for verb, reply in script.items():
            self.replies[verb.upper()] = reply
        self._counters = {}
        self.commands = []
        self.messages = []
        self.connections = 0
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._clients = []
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind((host, 0))
        self._sock.listen(16)
        self._sock.settimeout(0.2)
        self.host = host
        self.port = self._sock.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    # -- script -------------------------------------------------------------------------
    def _reply_for(self, verb):
        reply = self.replies[verb]
        if isinstance(reply, list):
            with self._lock:
                index = self._counters.get(verb, 0)
                self._counters[verb] = index + 1
            reply = reply[min(index, len(reply) - 1)]
        return reply

    # -- serving ------------------------------------------------------------------------
    def _serve(self):
        while not self._stopping.is_set():
            try:
                client, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self.connections += 1
                self._clients.append(client)
            threading.Thread(target=self._handle, args=(client,), daemon=True).start()

    def _send(self, client, reply):
        """Sends a reply; False when the script says to stop talking."""
        if reply == "CLOSE":
            client.shutdown(socket.SHUT_RDWR)
            client.close()
            return False
        if reply == "SILENT":
            self._stopping.wait()
            return False
        client.sendall(reply.encode() + b"\r\n")
        return True

    def _handle(self, client):
        client.settimeout(30)
        reader = client.makefile("rb")
        try:
            if not self._send(client, self._reply_for("GREETING")):
                return
            expecting = None  # "AUTH_USER", "AUTH_PASS"
            while True:
                raw = reader.readline()
                if not raw:
                    return
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                with self._lock:
                    self.commands.append(line)
                if expecting:
                    verb, expecting = expecting, ("AUTH_PASS" if expecting == "AUTH_USER" else None)
                else:
                    verb = line.split(" ", 1)[0].split(":", 1)[0].upper()
                    if verb == "AUTH":
                        expecting = "AUTH_USER"
                if verb not in self.replies:
                    if not self._send(client, "502 5.5.2 Command not recognized"):
                        return
                    continue
                reply = self._reply_for(verb)
                if verb.startswith("AUTH") and not reply.startswith("334"):
                    expecting = None
                if not self._send(client, reply):
                    return
                if verb == "DATA" and reply.startswith("354"):
                    data = []
                    while True:
                        raw = reader.readline()
                        if not raw:
                            return
                        if raw in (b".\r\n", b".\n"):
                            break
                        data.append(raw)
                    with self._lock:
                        self.messages.append(b"".join(data))
                    if not self._send(client, self._reply_for("END_DATA")):
                        return
                if verb == "QUIT":
                    return
        except OSError:
            return
        finally:
            try:
                client.close()
            except OSError:
                pass

    def stop(self):
        self._stopping.set()
        self._sock.close()
        with self._lock:
            clients = list(self._clients)
        for client in clients:
            try:
                client.close()
            except OSError:
                pass
        self._thread.join(5)


if __name__ == "__main__":
    server = ScriptedSmtpServer()
    print(f"listening on 127.0.0.1:{server.port}", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.stop()
