#!/usr/bin/python3
"""Traps per second the receiver takes with zero loss, against net-snmp's snmptrapd -f fed
the same stream.

The stream is one linkDown trap as snmptrap encodes it (v2c, five varbinds, from a
monitored device with its community), replayed from one socket at a steady rate for
--seconds seconds per step (long enough that the socket buffers cannot hide a slow peer). For each rate the receiver (build/tests/snmp-trap-receiver over a
fresh snmp.db: decoding, community check, filters, trap history row, cooldown query, alert
and mail settings per trap) counts what it accepted; snmptrapd (-f, logging one line per
trap to a file) counts what it logged. The figure is the highest rate of the ladder at which
every trap sent arrived, for each peer, and the ratio receiver / snmptrapd.

Usage: /usr/bin/python3 bench/snmp_traps/run_trap_bench.py [--build build] [--seconds S]
"""
import argparse
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration" / "snmp"))

RATES = [500, 1000, 2000, 4000, 6000, 8000, 10000, 12000, 16000, 20000, 24000, 32000]
COMMUNITY = "benchcomm"


def capture_trap():
    import trap_receiver_driver as d
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.settimeout(10)
        d.snmptrap(s.getsockname()[1], community=COMMUNITY,
                   varbinds=[("1.3.6.1.2.1.2.2.1.1.3", "i", 3), ("1.3.6.1.2.1.2.2.1.2.3", "s", "Gi0/3"),
                             ("1.3.6.1.2.1.2.2.1.8.3", "i", 2)])
        data, _ = s.recvfrom(65535)
    return data


def send_stream(port, datagram, count, rate):
    """`count` datagrams at `rate` per second, paced every millisecond; returns the seconds taken."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        start = time.perf_counter()
        sent = 0
        while sent < count:
            due = min(count, int((time.perf_counter() - start) * rate) + 1)
            while sent < due:
                s.sendto(datagram, ("127.0.0.1", port))
                sent += 1
            time.sleep(0.001)
        return time.perf_counter() - start


class Receiver:
    name = "receiver"

    def __init__(self, folder):
        import trap_receiver_driver as d
        self.r = d.TrapReceiver(folder)
        self.r.start()
        self.r.add_device("bench-sw", "127.0.0.1", community=COMMUNITY)
        self.port = self.r.port
        self.base = 0

    def received(self):
        # The marker datagram may itself be lost to a full socket buffer after a flood: send
        # another until one is seen.
        for _ in range(60):
            try:
                self.r.barrier(timeout=5)
                break
            except AssertionError:
                continue
        return self.r.status()["trapCount"] - self.base

    def reset(self):
        self.base = self.r.status()["trapCount"]

    def stop(self):
        self.r.stop()


class Snmptrapd:
    name = "snmptrapd"

    def __init__(self, folder):
        import trap_receiver_driver as d
        self.port = d.free_udp_port()
        self.log = folder / "snmptrapd.log"
        conf = folder / "snmptrapd.conf"
        conf.write_text(f"authCommunity log {COMMUNITY}\ndisableAuthorization no\n")
        self.proc = subprocess.Popen(["snmptrapd", "-f", "-C", "-c", str(conf), "-n", "-m", "", "-Lf", str(self.log),
                                      "-F", "TRAP %a\n", f"udp:127.0.0.1:{self.port}"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        self.base = 0

    def _lines(self):
        return self.log.read_text(errors="replace").count("TRAP ") if self.log.exists() else 0

    def received(self):
        last, stable = -1, 0
        while stable < 5:  # settled when the count stops moving for half a second
            time.sleep(0.1)
            now = self._lines()
            stable = stable + 1 if now == last else 0
            last = now
        return last - self.base

    def reset(self):
        self.base = self._lines()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def ladder(peer, datagram, seconds):
    best, rows = 0, []
    for rate in RATES:
        count = int(rate * seconds)
        peer.reset()
        seconds_taken = send_stream(peer.port, datagram, count, rate)
        got = peer.received()
        rows.append((rate, count / seconds_taken, got, count))
        if got < count:
            break
        best = rate
    return best, rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--seconds", type=float, default=3.0)
    args = parser.parse_args()
    os.environ["VELMORA_BUILD_DIR"] = str(pathlib.Path(args.build).resolve())
    datagram = capture_trap()
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        for peer_class in (Receiver, Snmptrapd):
            folder = pathlib.Path(tmp) / peer_class.name
            folder.mkdir()
            peer = peer_class(folder)
            try:
                results[peer_class.name] = ladder(peer, datagram, args.seconds)
            finally:
                peer.stop()
    print(f"stream: {len(datagram)}-byte v2c linkDown traps, {args.seconds:g} s per rate step")
    for name, (best, rows) in results.items():
        print(f"\n{name}: highest zero-loss rate {best}/s")
        for rate, sent_rate, got, count in rows:
            print(f"  {rate:>6}/s (sent at {sent_rate:8.0f}/s): {got}/{count} received")
    r, s = results["receiver"][0], results["snmptrapd"][0]
    print(f"\nreceiver / snmptrapd zero-loss rate: {r}/{s} = {r / s:.2f}" if s else "\nsnmptrapd lost traps at every rate")


if __name__ == "__main__":
    main()
