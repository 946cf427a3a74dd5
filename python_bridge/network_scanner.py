#!/usr/bin/python3
"""Finds the devices on the networks given, by ping or from the ARP table.

    network_scanner.py --method ping|arp --networks "10.0.0.0/24, 10.0.1.5 10.0.2.10-20"

Networks: IPv4 addresses, CIDR blocks and ranges (full, or of the last octet), separated by
commas, semicolons or blanks. The ping sweep sends one ICMP echo to every address and keeps
those that answer; the ARP discovery makes the kernel resolve every address (one UDP datagram
to the discard port each) and keeps the addresses whose ARP entry completed. Both add the MAC
address from the kernel's ARP table and the host name from a reverse look-up where they can.
The whole scan ends after TIME_LIMIT seconds with what it found so far ("truncated": true).

Reply, one JSON object on standard output and nothing else:
    {"success": true, "method": ..., "networks": ..., "scanned": N, "truncated": false,
     "devices": [{"ip", "mac", "hostname", "vendor", "device_type"}, ...]}
    {"success": false, "error": text}
"""
import argparse
import concurrent.futures
import ipaddress
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import time

TIME_LIMIT = 300.0        # seconds for the whole scan
REPLY_WAIT = 1.5          # seconds to wait for late answers after the last probe
HOSTNAME_BUDGET = 5.0     # seconds for all reverse look-ups together
SEND_PAUSE_EVERY = 256    # probes sent between two short pauses, to spare slow links
MAX_ITEMS = 256

OCTET = r"(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"
ADDRESS = rf"{OCTET}\.{OCTET}\.{OCTET}\.{OCTET}"
ITEM = re.compile(rf"^(?P<start>{ADDRESS})(?:/(?P<prefix>3[0-2]|[12]?[0-9])|-(?P<end>{ADDRESS}|{OCTET}))?$")


class ScanError(Exception):
    pass


def parse_networks(text):
    """The networks text as a list of (first, last) address integers, in the order given."""
    items = [part for part in re.split(r"[,;\s]+", text) if part]
    if not items:
        raise ScanError("No networks specified")
    if len(items) > MAX_ITEMS:
        raise ScanError(f"Too many networks: at most {MAX_ITEMS} items")
    blocks = []
    for item in items:
        match = ITEM.match(item)
        if not match:
            raise ScanError(f"Invalid network: '{item[:64]}'")
        start = int(ipaddress.IPv4Address(match["start"]))
        if match["prefix"] is not None:
            net = ipaddress.IPv4Network(f"{match['start']}/{match['prefix']}", strict=False)
            first, last = int(net.network_address), int(net.broadcast_address)
            if net.prefixlen <= 30:  # the network and broadcast addresses are no hosts
                first, last = first + 1, last - 1
            blocks.append((first, last))
        elif match["end"] is not None:
            end_text = match["end"]
            end = int(ipaddress.IPv4Address(end_text)) if "." in end_text else (start & 0xFFFFFF00) | int(end_text)
            if end < start:
                raise ScanError(f"Invalid network: '{item[:64]}' (the range ends before it starts)")
            blocks.append((start, end))
        else:
            blocks.append((start, start))
    return blocks


def addresses(blocks):
    seen = set()
    for first, last in blocks:
        for value in range(first, last + 1):
            if value not in seen:
                seen.add(value)
                yield str(ipaddress.IPv4Address(value))


def in_blocks(ip, blocks):
    value = int(ipaddress.IPv4Address(ip))
    return any(first <= value <= last for first, last in blocks)


# ---- ICMP echo ----

def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def echo_request(ident, seq):
    payload = b"velmora-scan"
    header = struct.pack("!BBHHH", 8, 0, 0, ident, seq)
    return struct.pack("!BBHHH", 8, 0, checksum(header + payload), ident, seq) + payload


def icmp_socket():
    """An unprivileged ICMP socket where the system allows one, else a raw one (root)."""
    for kind in (socket.SOCK_DGRAM, socket.SOCK_RAW):
        try:
            return socket.socket(socket.AF_INET, kind, socket.IPPROTO_ICMP), kind
        except OSError:
            continue
    return None, None


def read_replies(sock, kind, ident, found, until):
    while True:
        left = until - time.monotonic()
        ready, _, _ = select.select([sock], [], [], max(0.0, left))
        if not ready:
            return
        try:
            packet, (source, _) = sock.recvfrom(2048)
        except OSError:
            return
        if kind == socket.SOCK_RAW:
            packet = packet[(packet[0] & 0x0F) * 4:]
        if len(packet) < 8:
            continue
        icmp_type, _, _, reply_ident, _ = struct.unpack("!BBHHH", packet[:8])
        # Datagram sockets rewrite the identifier themselves; raw ones carry ours.
        if icmp_type == 0 and (kind == socket.SOCK_DGRAM or reply_ident == ident):
            found.add(source)


def ping_sweep(blocks, deadline):
    sock, kind = icmp_socket()
    if sock is None:
        return ping_with_program(blocks, deadline)
    ident = os.getpid() & 0xFFFF
    found, scanned, truncated = set(), 0, False
    with sock:
        for seq, ip in enumerate(addresses(blocks), start=1):
            if time.monotonic() >= deadline:
                truncated = True
                break
            try:
                sock.sendto(echo_request(ident, seq & 0xFFFF), (ip, 0))
            except OSError:
                pass  # an unreachable address is simply not found
            scanned += 1
            read_replies(sock, kind, ident, found, time.monotonic())
            if scanned % SEND_PAUSE_EVERY == 0:
                read_replies(sock, kind, ident, found, time.monotonic() + 0.05)
        read_replies(sock, kind, ident, found, min(deadline, time.monotonic() + REPLY_WAIT))
    return found, scanned, truncated


def ping_with_program(blocks, deadline):
    program = shutil.which("ping")
    if program is None:
        raise ScanError("ICMP is not permitted for this user and no ping program was found")
    found, scanned, truncated = set(), 0, False

    def probe(ip):
        result = subprocess.run([program, "-n", "-c", "1", "-W", "1", ip], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=5, check=False)
        return ip if result.returncode == 0 else None

    with concurrent.futures.ThreadPoolExecutor(max_workers=32) as pool:
        pending = set()
        for ip in addresses(blocks):
            if time.monotonic() >= deadline:
                truncated = True
                break
            pending.add(pool.submit(probe, ip))
            scanned += 1
            if len(pending) >= 64:
                done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                found.update(f.result() for f in done if f.result())
        done, _ = concurrent.futures.wait(pending, timeout=max(0.0, deadline - time.monotonic()))
        found.update(f.result() for f in done if f.result())
    return found, scanned, truncated


# ---- ARP ----

def arp_table():
    """IP address -> MAC address of the kernel's completed ARP entries."""
    table = {}
    try:
        with open("/proc/net/arp", encoding="ascii", errors="replace") as handle:
            next(handle, None)
            for line in handle:
                fields = line.split()
                if len(fields) >= 4 and int(fields[2], 16) & 0x2 and fields[3] != "00:00:00:00:00:00":
                    table[fields[0]] = fields[3].upper()
    except OSError:
        pass
    return table


def arp_discovery(blocks, deadline):
    scanned, truncated = 0, False
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.setblocking(False)
        for ip in addresses(blocks):
            if time.monotonic() >= deadline:
                truncated = True
                break
            try:
                sock.sendto(b"", (ip, 9))  # the kernel resolves the address before it sends
            except OSError:
                pass
            scanned += 1
            if scanned % SEND_PAUSE_EVERY == 0:
                time.sleep(0.05)
    time.sleep(max(0.0, min(REPLY_WAIT, deadline - time.monotonic())))
    found = {ip for ip in arp_table() if in_blocks(ip, blocks)}
    return found, scanned, truncated


# ---- reply ----

def hostnames(ips, budget):
    names = {}
    if not ips:
        return names
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=min(16, len(ips)))
    futures = {pool.submit(socket.gethostbyaddr, ip): ip for ip in ips}
    done, _ = concurrent.futures.wait(futures, timeout=budget)
    for future in done:
        try:
            names[futures[future]] = future.result()[0]
        except (OSError, UnicodeError):
            pass
    pool.shutdown(wait=False, cancel_futures=True)
    return names


def scan(method, networks):
    blocks = parse_networks(networks)
    deadline = time.monotonic() + TIME_LIMIT
    if method == "ping":
        found, scanned, truncated = ping_sweep(blocks, deadline)
    else:
        found, scanned, truncated = arp_discovery(blocks, deadline)
    macs = arp_table()
    ordered = sorted(found, key=lambda ip: int(ipaddress.IPv4Address(ip)))
    names = hostnames(ordered, min(HOSTNAME_BUDGET, max(0.5, deadline - time.monotonic())))
    devices = [{"ip": ip, "mac": macs.get(ip, ""), "hostname": names.get(ip, ""), "vendor": "Unknown",
                "device_type": "unknown"} for ip in ordered]
    return {"success": True, "method": method, "networks": networks, "scanned": scanned,
            "truncated": truncated, "devices": devices}


class Arguments(argparse.ArgumentParser):
    def error(self, message):
        raise ScanError(message)


def main(argv):
    parser = Arguments(add_help=False)
    parser.add_argument("--method", choices=("ping", "arp"), required=True)
    parser.add_argument("--networks", required=True)
    try:
        args = parser.parse_args(argv)
        reply = scan(args.method, args.networks)
    except ScanError as error:
        reply = {"success": False, "error": str(error)}
    except Exception as error:  # the dashboard reads one JSON object, whatever happened
        reply = {"success": False, "error": f"{type(error).__name__}: {error}"}
    sys.stdout.write(json.dumps(reply) + "\n")
    sys.stdout.flush()
    # Reverse look-ups still running are abandoned rather than waited for.
    os._exit(0)


if __name__ == "__main__":
    main(sys.argv[1:])
