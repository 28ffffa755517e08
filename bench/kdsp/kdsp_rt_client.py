#!/usr/bin/env python3
"""A python3-msgpack client of the device protocol, for the benchmark.

Usage: kdsp_rt_client.py PORT COUNT [METHOD [ARGS_JSON]]

Logs in on 127.0.0.1:PORT ("system.init"), then makes COUNT one-shot requests
of METHOD (default "echo", with ARGS_JSON as its arguments, default {}) one
after another, each waiting for its last message, and prints the mean round
trip in microseconds.
"""
import json
import socket
import sys
import time

import msgpack

F_LAST = 0x02


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    method = sys.argv[3] if len(sys.argv) > 3 else "echo"
    args = json.loads(sys.argv[4]) if len(sys.argv) > 4 else {}
    sock = socket.create_connection(("127.0.0.1", port))
    unpacker = msgpack.Unpacker(raw=False)

    def call(rid, method, args):
        body = msgpack.packb({"method": method, "args": args}, use_bin_type=True)
        sock.sendall(msgpack.packb([2, int(time.time() * 1000), rid, rid, {}, F_LAST, body], use_bin_type=True))
        while True:
            for msg in unpacker:
                if msg[2] == rid and msg[5] & F_LAST:
                    return msg
            data = sock.recv(65536)
            if not data:
                raise SystemExit("the device closed the connection")
            unpacker.feed(data)

    call(0, "system.init", {"version": [2, 0], "client_id": "py", "user": "", "password": "", "mtu": 16384})
    warm = 100
    for i in range(warm):
        call(1 + i, method, args)
    start = time.perf_counter()
    for i in range(count):
        call(1 + warm + i, method, args)
    print((time.perf_counter() - start) / count * 1e6)


if __name__ == "__main__":
    sys.exit(main())
