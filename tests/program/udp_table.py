"""The kernel's table of UDP sockets in a process's network namespace
(/proc/PID/net/udp and udp6), read one way for the program tests and the
bench."""

import collections
import socket

UdpSocket = collections.namedtuple("UdpSocket", "address port inode waiting drops")


def _address_text(hex_address):
    raw = bytes.fromhex(hex_address)
    if len(raw) == 4:
        return socket.inet_ntoa(raw[::-1])
    # Four 32-bit words, each in host order.
    raw = b"".join(raw[i:i + 4][::-1] for i in range(0, 16, 4))
    return socket.inet_ntop(socket.AF_INET6, raw)


def sockets(pid="self"):
    """Every UDP socket of pid's network namespace, IPv4 and IPv6: its local
    address text, port, inode (as in /proc/PID/fd links), bytes waiting in
    its receive queue and datagrams dropped. A table that cannot be read
    (no IPv6, the process gone) contributes nothing."""
    found = []
    for table in ("udp", "udp6"):
        try:
            with open("/proc/%s/net/%s" % (pid, table)) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            address, port = fields[1].split(":")
            found.append(UdpSocket(_address_text(address), int(port, 16), fields[9],
                                   int(fields[4].split(":")[1], 16), int(fields[12])))
    return found
