#!/usr/bin/env python3
"""The lab's hosts that a stock daemon cannot play. Run as root by scripts/lab.sh and the lab tests.

    lab_hosts.py serve READY_FILE NS:KIND:ADDRESS[:PORT]...   (an IPv6 ADDRESS in brackets)
        KIND tcp      accepts on ADDRESS:PORT and closes at once (a web port)
        KIND refused  answers every DNS query on ADDRESS:53 (UDP) with REFUSED
        KIND hung     takes DNS queries on ADDRESS:53 (UDP and TCP) and never answers
    lab_hosts.py slow-echo READY_FILE SECONDS
        answers each echo request to this namespace's own addresses after SECONDS; run it in a
        namespace whose kernel ignores pings (net.ipv4.icmp_echo_ignore_all=1)

Each socket is opened inside namespace NS (a name under /run/netns). READY_FILE is written once
every socket is bound. Nothing is ever sent but answers to what arrives.
"""
import ctypes
import heapq
import os
import select
import socket
import struct
import sys
import time

CLONE_NEWNET = 0x40000000


def enter(namespace):
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open("/run/netns/" + namespace, os.O_RDONLY | os.O_CLOEXEC)
    try:
        if libc.setns(fd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns " + namespace)
    finally:
        os.close(fd)


def parse_host(host):
    """NS:KIND:ADDRESS[:PORT] into its parts; an IPv6 address comes as [ADDRESS]."""
    namespace, kind, rest = host.split(":", 2)
    if rest.startswith("["):
        address, _, after = rest[1:].partition("]")
        port = after[1:] if after.startswith(":") else None
    else:
        address, _, port = rest.partition(":")
    return namespace, kind, address, port or None


def listening(kind, address, port):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    s = socket.socket(family, kind)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    s.bind((address, port))
    if kind == socket.SOCK_STREAM:
        s.listen(16)
    return s


def question_end(query):
    # The end of the first question: its name's labels, then type and class.
    at = 12
    while at < len(query) and query[at] != 0:
        if query[at] & 0xC0:
            return None
        at += 1 + query[at]
    at += 5
    return at if at <= len(query) else None


def refused(query):
    end = question_end(query) if len(query) >= 12 else None
    if end is None:
        return None
    opcode_rd = query[2] & 0x79
    return query[:2] + bytes([0x80 | opcode_rd, 0x80 | 5]) + struct.pack("!HHHH", 1, 0, 0, 0) + query[12:end]


def serve(ready, hosts):
    home = os.open("/proc/self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
    roles = {}
    for host in hosts:
        namespace, kind, address, port = parse_host(host)
        enter(namespace)
        if kind == "tcp":
            roles[listening(socket.SOCK_STREAM, address, int(port))] = "accept"
        elif kind == "refused":
            roles[listening(socket.SOCK_DGRAM, address, 53)] = "refuse"
        elif kind == "hung":
            roles[listening(socket.SOCK_DGRAM, address, 53)] = "drop"
            # Listens with a queue nobody takes from: a connection neither completes a query
            # nor is reset.
            roles[listening(socket.SOCK_STREAM, address, 53)] = "never"
        else:
            sys.exit("lab_hosts: unknown kind " + kind)
    ctypes.CDLL(None).setns(home, CLONE_NEWNET)
    os.close(home)
    with open(ready, "w") as f:
        f.write("%d\n" % os.getpid())
    watched = [s for s, role in roles.items() if role != "never"]
    while True:
        for s in select.select(watched, [], [])[0]:
            role = roles[s]
            if role == "accept":
                try:
                    s.accept()[0].close()
                except OSError:
                    pass
                continue
            try:
                query, peer = s.recvfrom(4096)
            except OSError:
                continue
            if role == "refuse":
                answer = refused(query)
                if answer:
                    s.sendto(answer, peer)


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def slow_echo(ready, delay):
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    with open(ready, "w") as f:
        f.write("%d\n" % os.getpid())
    due = []  # (time, source, reply)
    while True:
        wait = max(0.0, due[0][0] - time.monotonic()) if due else None
        if select.select([s], [], [], wait)[0]:
            packet, (source, _) = s.recvfrom(65535)
            icmp = packet[(packet[0] & 0x0F) * 4:]
            if len(icmp) >= 8 and icmp[0] == 8 and icmp[1] == 0:
                body = b"\0\0\0\0" + icmp[4:]
                reply = b"\0\0" + struct.pack("!H", checksum(body)) + icmp[4:]
                heapq.heappush(due, (time.monotonic() + delay, source, reply))
        while due and due[0][0] <= time.monotonic():
            _, source, reply = heapq.heappop(due)
            try:
                s.sendto(reply, (source, 0))
            except OSError:
                pass


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 4 and sys.argv[1] == "slow-echo":
        slow_echo(sys.argv[2], float(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
