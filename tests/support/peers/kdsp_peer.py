#!/usr/bin/env python3
"""A device that speaks the device protocol on 127.0.0.1, for tests.

Usage: kdsp_peer.py PORT REPLIES.json

REPLIES maps a method name to {"reply": value} (sent as one response and the
last message), {"error": code} (ends the request with that error) or
{"silent": true} (never answers). Strings of the form "bin:<hex>" in a reply
are sent as msgpack bin values.
"""
import json
import socket
import sys
import threading
import time

import msgpack


def convert(v):
    if isinstance(v, str) and v.startswith("bin:"):
        return bytes.fromhex(v[4:])
    if isinstance(v, list):
        return [convert(x) for x in v]
    if isinstance(v, dict):
        return {k: convert(x) for k, x in v.items()}
    return v


def message(rid, sid, flags, payload, sys_map=None):
    return msgpack.packb([2, int(time.time() * 1000), rid, sid, sys_map or {}, flags, payload], use_bin_type=True)


def serve(conn, replies):
    unpacker = msgpack.Unpacker(raw=False)
    sid = 0
    while True:
        data = conn.recv(65536)
        if not data:
            return
        unpacker.feed(data)
        for msg in unpacker:
            rid, payload = msg[2], msg[6]
            method = msgpack.unpackb(payload, raw=False).get("method", "")
            rule = replies.get(method, {"error": 2})
            sid += 1
            if rule.get("silent"):
                continue
            if "error" in rule:
                conn.sendall(message(rid, sid, 0x01 | 0x02, b"",
                                     {"error": {"code": rule["error"], "message": "refused"}}))
                continue
            body = msgpack.packb(convert(rule["reply"]), use_bin_type=True)
            # Two slices, to exercise reassembly.
            half = len(body) // 2
            conn.sendall(message(rid, sid, 0x08, body[:half]))
            conn.sendall(message(rid, sid + 1, 0x02, body[half:]))
            sid += 1


def main():
    port = int(sys.argv[1])
    with open(sys.argv[2]) as f:
        replies = json.load(f)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(8)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, replies), daemon=True).start()


if __name__ == "__main__":
    main()
