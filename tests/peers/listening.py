#!/usr/bin/python3
"""Waits until the test server started in process group PGID listens on every PORT of
127.0.0.1 itself (not some other process that took the port first).

usage: listening.py PGID SECONDS PORT...
exit 0: every port is held by a listening socket of the group
exit 2: the server is gone, or another process holds a port: pick other ports
exit 1: time is up with the server still starting
"""
import os
import sys
import time

LISTEN = "0A"
LOOPBACK = "0100007F"  # 127.0.0.1 as /proc/net/tcp writes it


def listeners(ports):
    """port -> set of socket inodes listening on 127.0.0.1:port or on every address."""
    found = {port: set() for port in ports}
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            address, port = fields[1].split(":")
            port = int(port, 16)
            if fields[3] == LISTEN and port in found and address in (LOOPBACK, "00000000"):
                found[port].add(fields[9])
    return found


def group_sockets(pgid):
    inodes = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                rest = stat.read().rsplit(")", 1)[1].split()
            if rest[0] == "Z" or int(rest[2]) != pgid:
                continue
            for fd in os.listdir(f"/proc/{entry}/fd"):
                target = os.readlink(f"/proc/{entry}/fd/{fd}")
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except (OSError, IndexError, ValueError):
            continue
    return inodes


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    pgid, seconds, ports = int(sys.argv[1]), float(sys.argv[2]), [int(p) for p in sys.argv[3:]]
    deadline = time.monotonic() + seconds
    taken_since = None
    while time.monotonic() < deadline:
        if not alive(pgid):
            return 2
        found = listeners(ports)
        ours = group_sockets(pgid)
        if all(found[p] & ours for p in ports):
            return 0
        # Another process listening where ours should: ours is about to fail its bind,
        # or already has and keeps running without it.
        if any(found[p] and not found[p] & ours for p in ports):
            taken_since = taken_since or time.monotonic()
            if time.monotonic() - taken_since > 3:
                return 2
        time.sleep(0.05)
    return 1


sys.exit(main())
