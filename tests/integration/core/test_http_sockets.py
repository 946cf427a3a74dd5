"""The dashboard's answering sockets, seen from inside the running process.

An answer written in two pieces on a socket without TCP_NODELAY waits for the client's delayed
ACK (about 40 ms) before its second piece leaves. Accepted sockets take the option from the
listening socket, so it must be set before the bind; the only outside sign of a miss is time,
so the test reads the option from the dashboard's own socket instead."""
import ctypes
import errno
import os
import socket

import pytest

from harness import start_dashboard

SYS_PIDFD_GETFD = 438  # the same number on every Linux architecture


def socket_inode(local_port, remote_port):
    """Inode of the loopback TCP socket with these ports, from /proc/net/tcp."""
    with open("/proc/net/tcp") as table:
        next(table)
        for row in table:
            fields = row.split()
            local, remote, inode = fields[1], fields[2], fields[9]
            if int(local.split(":")[1], 16) == local_port and int(remote.split(":")[1], 16) == remote_port:
                return inode
    raise AssertionError(f"no socket {local_port} <- {remote_port} in /proc/net/tcp")


def copy_of_fd(pid, inode):
    """This process's own copy of the target process's descriptor for that socket."""
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{name}") == f"socket:[{inode}]":
                break
        except FileNotFoundError:
            continue
    else:
        raise AssertionError(f"the dashboard holds no descriptor for socket {inode}")
    pidfd = os.pidfd_open(pid)
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        fd = libc.syscall(SYS_PIDFD_GETFD, pidfd, int(name), 0)
        if fd < 0:
            code = ctypes.get_errno()
            if code in (errno.EPERM, errno.ENOSYS):
                pytest.skip(f"cannot copy another process's descriptor here: {os.strerror(code)}")
            raise OSError(code, os.strerror(code))
        return fd
    finally:
        os.close(pidfd)


def test_answering_sockets_do_not_wait_for_delayed_acks(program_data):
    d = start_dashboard(program_data)
    try:
        with socket.create_connection(("127.0.0.1", d.port), timeout=5) as client:
            client.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            assert client.recv(16).startswith(b"HTTP/1.1")
            # Kept alive: the dashboard still holds its end of this connection.
            inode = socket_inode(d.port, client.getsockname()[1])
            with socket.socket(fileno=copy_of_fd(d.program.proc.pid, inode)) as server_side:
                assert server_side.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY) != 0
    finally:
        d.stop()
