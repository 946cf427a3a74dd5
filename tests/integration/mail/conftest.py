"""Fixtures of the mail tests: real SMTP peers on loopback and the mail-probe driver.

- ``mail_certs`` (session): a throw-away CA, a server certificate signed by it for
  ``localhost`` only (so connecting as 127.0.0.1 is a host-name mismatch), and a
  self-signed ``localhost`` certificate that nothing trusts. Made with ``openssl``.
- ``smtp_server``: a factory ``smtp_server(mode="plain"|"starttls"|"tls", auth=(user,
  password) or None, cert="trusted"|"untrusted")`` starting aiosmtpd on a free port; the
  peer records every delivered message (``messages``) and AUTH attempt. STARTTLS peers
  refuse mail before STARTTLS and AUTH in the clear.
- ``scripted_smtp``: a factory ``scripted_smtp(**replies)`` for tests/peers/scripted_smtp.py,
  the canned-reply server of the failure paths.
- ``mail_probe``: runs build/tests/mail-probe with a temporary data folder whose
  SSL_CERT_FILE is the throw-away CA; ``mail_probe.write_config(**settings)`` writes
  email_config.json, ``mail_probe.config_for(peer, **overrides)`` gives settings that
  reach a peer.

A dashboard test reuses the peers the same way: start ``smtp_server(...)``, save settings
pointing at ``peer.port``, and start the dashboard with ``SSL_CERT_FILE=mail_certs.ca``.
"""
import email
import email.policy
import importlib.util
import json
import os
import pathlib
import socket
import subprocess
import sys
import threading
import time
from types import SimpleNamespace

import pytest


def _shared_conftest():
    path = pathlib.Path(__file__).resolve().parents[1] / "conftest.py"
    spec = importlib.util.spec_from_file_location("_velmora_shared_conftest", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# pytest keeps one module named "conftest" for `from conftest import ...`: the last one it
# loaded, which may be this one. The shared helpers are re-exported so that such imports
# in every folder keep finding them (fixtures are left to pytest's own lookup).
_shared = _shared_conftest()
globals().update({name: value for name, value in vars(_shared).items()
                  if not name.startswith("_") and not hasattr(value, "_pytestfixturefunction")
                  and name not in globals()})

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tests" / "peers"))
import scripted_smtp as scripted_peer  # noqa: E402

BUILD = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build"))
PROBE = BUILD / "tests" / "mail-probe"


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# -- certificates --------------------------------------------------------------------------

def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


@pytest.fixture(scope="session")
def mail_certs(tmp_path_factory):
    d = tmp_path_factory.mktemp("mail-certs")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=Velmora Test Mail CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    _openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost", cwd=d)
    (d / "server.ext").write_text(
        "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
        "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=d)
    _openssl("req", "-x509", *ec, "-keyout", "untrusted.key", "-out", "untrusted.pem", "-days", "2",
             "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", cwd=d)
    return SimpleNamespace(ca=d / "ca.pem",
                           trusted=(d / "server.pem", d / "server.key"),
                           untrusted=(d / "untrusted.pem", d / "untrusted.key"))


# -- aiosmtpd peers ------------------------------------------------------------------------

class SmtpPeer:
    """aiosmtpd on 127.0.0.1 in one of the three security modes."""

    def __init__(self, mode, certs, auth=None, cert="trusted"):
        import ssl
        from aiosmtpd.controller import Controller
        from aiosmtpd.smtp import AuthResult

        self.mode = mode
        self.auth = auth
        self.messages = []
        self.auth_attempts = []
        self._cond = threading.Condition()
        self.port = _free_port()
        peer = self

        class Handler:
            async def handle_DATA(self, server, session, envelope):
                with peer._cond:
                    peer.messages.append(SimpleNamespace(
                        mail_from=envelope.mail_from, rcpt_tos=list(envelope.rcpt_tos),
                        content=envelope.original_content or envelope.content,
                        authenticated=bool(session.authenticated),
                        tls=server.transport.get_extra_info("ssl_object") is not None))
                    peer._cond.notify_all()
                return "250 2.0.0 Message accepted"

        def authenticator(server, session, envelope, mechanism, auth_data):
            login = auth_data.login.decode() if isinstance(auth_data.login, bytes) else auth_data.login
            password = auth_data.password.decode() if isinstance(auth_data.password, bytes) else auth_data.password
            self.auth_attempts.append((mechanism, login, password))
            ok = (login, password) == tuple(auth)
            return AuthResult(success=ok, handled=False)  # a refusal answers 535

        context = None
        if mode in ("starttls", "tls"):
            cert_file, key_file = certs.trusted if cert == "trusted" else certs.untrusted
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(str(cert_file), str(key_file))
        kwargs = dict(hostname="127.0.0.1", port=self.port, ready_timeout=30)
        if auth:
            kwargs.update(authenticator=authenticator, auth_required=True,
                          auth_require_tls=(mode == "starttls"))
        if mode == "starttls":
            kwargs.update(tls_context=context, require_starttls=True)
        elif mode == "tls":
            kwargs.update(ssl_context=context)
        self.controller = Controller(Handler(), **kwargs)
        self.controller.start()

    def wait_for_messages(self, count=1, timeout=20):
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self.messages) < count:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"{len(self.messages)} of {count} messages arrived")
                self._cond.wait(remaining)
            return list(self.messages)

    def parsed(self, index=0):
        return email.message_from_bytes(self.messages[index].content, policy=email.policy.default)

    def stop(self):
        self.controller.stop()


@pytest.fixture
def smtp_server(mail_certs):
    peers = []

    def start(mode="plain", auth=None, cert="trusted"):
        peer = SmtpPeer(mode, mail_certs, auth=auth, cert=cert)
        peers.append(peer)
        return peer

    yield start
    for peer in peers:
        peer.stop()


@pytest.fixture
def scripted_smtp():
    servers = []

    def start(**replies):
        server = scripted_peer.ScriptedSmtpServer(**replies)
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()


# -- the probe -----------------------------------------------------------------------------

class MailProbe:
    def __init__(self, program_data, certs):
        self.program_data = program_data
        self.data_folder = program_data / "Velmora"
        self.certs = certs

    @property
    def config_path(self):
        return self.data_folder / "email_config.json"

    def write_config(self, **settings):
        self.data_folder.mkdir(parents=True, exist_ok=True)
        self.config_path.write_text(json.dumps(settings))

    def config_for(self, peer, **overrides):
        security = {"plain": "None", "starttls": "STARTTLS", "tls": "SSL/TLS"}[getattr(peer, "mode", "plain")]
        settings = dict(smtp_server="localhost", smtp_port=peer.port, security=security,
                        from_address="velmora@example.test", to_addresses=["ops@example.test"],
                        notifications_enabled=True)
        if getattr(peer, "auth", None):
            settings.update(username=peer.auth[0], password=peer.auth[1])
        settings.update(overrides)
        return settings

    def copies(self):
        folder = self.data_folder / "email_logs"
        return sorted(folder.iterdir()) if folder.exists() else []

    def run(self, op, arg=None, *, timeout_ms=None, test_codec=False, env=None, timeout=120):
        argv = [str(PROBE)]
        if timeout_ms:
            argv += ["--timeout-ms", str(timeout_ms)]
        if test_codec:
            argv.append("--test-codec")
        argv.append(op)
        if arg is not None:
            argv.append(arg if isinstance(arg, str) else json.dumps(arg))
        full_env = dict(os.environ)
        full_env.update(PROGRAMDATA=str(self.program_data), SSL_CERT_FILE=str(self.certs.ca))
        full_env.pop("SSL_CERT_DIR", None)
        full_env.update(env or {})
        done = subprocess.run(argv, env=full_env, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)
        output = done.stdout.decode("utf-8", "replace")
        assert done.returncode == 0, output + done.stderr.decode("utf-8", "replace")
        last = [line for line in output.splitlines() if line.startswith("RESULT ")][-1]
        return SimpleNamespace(result=json.loads(last[len("RESULT "):]), output=output)


@pytest.fixture
def mail_probe(program_data, mail_certs):
    if not PROBE.exists():
        pytest.fail(f"{PROBE} is missing; build the mail-probe target")
    return MailProbe(program_data, mail_certs)


def pytest_configure(config):
    # The plain and implicit-TLS peers ask for AUTH without STARTTLS on purpose.
    config.addinivalue_line("filterwarnings", "ignore:Requiring AUTH while not requiring TLS:UserWarning")
