#!/usr/bin/env python3
"""A cloud viewer for the tests: speaks the binary protocol of a data
connection through a relay's raw viewer port (plain TCP, bridged by the relay
to a data connection of the server), or through koravel-relay itself.

Usage: cloud_viewer.py --port P [--host 127.0.0.1] [--login-hex H | --no-login]
                       [--send CMD:HEX]... [--frames N] [--out FILE]
                       [--idle-ms MS] [--seconds S] [--header CMD:LEN]
                       [--relay-uin UIN --relay-secret S [--ca FILE]]
                       [--every CMD:HEX:MS:COUNT] [--replies N]

With --relay-uin the viewer logs in to koravel-relay as a client of that
server (TLS when --ca names the CA, the CONNECT line of relay_peer.py). The
relay pairs it with one of the server's pooled data connections, on which the
relay already logged in to the session: the viewer sends no login of its own
and takes the session's answer to that one as its login answer. A refused
relay login ends the viewer with "relay" holding the status.

Every packet is an 8-byte little-endian header (u32 command, u32 payload
length) and the payload. The viewer logs in (command 3 with two NUL-ended
strings, or the given payload), sends the --send packets in order (and a bare
header with --header, announcing LEN bytes it never sends), then reads:
live frame packets (command 1) are counted and checked, their video bytes
appended to --out; other packets are listed. It stops after N frames, after
N replies (--replies, packets other than frames), after the idle time
without a packet, after S seconds, or when the server closes.
With --every it also sends that packet COUNT times, one every MS ms, while it
reads, and stops once as many packets of that command came back; the replies
of that command are counted ("every_replies"), not listed (for a JSON command,
1001, only replies whose "cmd" is the request's). "max_gap" is the longest
time between two live video frames.

One JSON line goes to standard output:
  {"login": {"command", "hex"} | null, "replies": [{"command", "hex"}...],
   "frames": n, "keys": n, "audio": n, "flags": [first 8 flags],
   "monotonic": bool, "first_time": ms, "last_time": ms, "width": w,
   "height": h, "closed": bool, "archive_frames": n, "archive_keys": n,
   "archive_first": command, "record": {...} | null, "eos": text | null,
   "stopped": why, "stopped_ms": ms}
"stopped" says what ended the reading: "frames", "replies", "every", "eos",
"idle", "seconds", "closed" (the server closed) or "relay" (the relay refused);
"stopped_ms" is when, in ms after the requests went out.
Archive frame packets (340, then 35; 35 with a zero marker ends the stream)
are counted and their video bytes appended to --out; the end of stream stops
the viewer.
"""
import argparse
import json
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from relay_peer import client_context, login_text  # noqa: E402


def packet(command, payload=b""):
    return struct.pack("<II", command, len(payload)) + payload


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""
        self.closed = False

    def read_packet(self, deadline):
        while True:
            if len(self.buf) >= 8:
                command, length = struct.unpack_from("<II", self.buf)
                if len(self.buf) >= 8 + length:
                    payload = self.buf[8:8 + length]
                    self.buf = self.buf[8 + length:]
                    return command, payload
            left = deadline - time.monotonic()
            if left <= 0 or self.closed:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(1 << 20)
            except socket.timeout:
                return None
            except OSError:
                data = b""
            if not data:
                self.closed = True
                return None
            self.buf += data


def parse_frame(payload):
    """The fields of a live frame packet, or None when it is malformed."""
    if len(payload) < 28:
        return None
    width, height, vtime = struct.unpack_from("<IIq", payload, 1)
    flags, vlen = struct.unpack_from("<II", payload, 20)
    at = 28
    video = payload[at:at + vlen]
    at += vlen
    (alen,) = struct.unpack_from("<I", payload, at)
    at += 4 + alen
    cols, rows = struct.unpack_from("<II", payload, at)
    at += 8 + cols * rows
    atime, mtime = struct.unpack_from("<qq", payload, at)
    if at + 16 != len(payload):
        return None
    return {"width": width, "height": height, "vtime": vtime, "flags": flags, "video": video,
            "alen": alen, "atime": atime, "grid": (cols, rows), "mtime": mtime}


def parse_archive(command, payload):
    """An archive frame packet (340, 35, 34): (record header or None, frame
    dict or None for the end of stream, end-of-stream text)."""
    at = 0
    header = None
    if command == 340:
        w, h, begin, end, _, vcodec, acodec, rate, ch = struct.unpack_from("<HHqqqiiII", payload, 0)
        header = {"width": w, "height": h, "begin": begin, "end": end, "video_codec": vcodec}
        at = 44
    (marker,) = struct.unpack_from("<I", payload, at)
    if marker == 0:
        return header, None, payload[at + 4:].split(b"\0")[0].decode("latin-1")
    w, h, vtime, key, vlen = struct.unpack_from("<HHqII", payload, at + 4)
    at += 24
    video = payload[at:at + vlen]
    return header, {"width": w, "height": h, "vtime": vtime, "key": key, "video": video}, None


def reply_cmd(payload):
    """The "cmd" of a JSON command packet's text, or None."""
    try:
        return json.loads(payload.rstrip(b"\0").decode("utf-8")).get("cmd")
    except (ValueError, AttributeError):
        return None


def relay_login(a, sock):
    """The client login at koravel-relay: (the socket, the HTTP status, what
    came after the head)."""
    ctx = client_context(a.ca)
    if ctx:
        sock = ctx.wrap_socket(sock)
    sock.sendall(login_text("client", a.relay_uin, a.relay_secret, None, "localhost:%d" % a.port))
    head = b""
    while b"\r\n\r\n" not in head:
        data = sock.recv(4096)
        if not data:
            return sock, "closed", b""
        head += data
    head, _, rest = head.partition(b"\r\n\r\n")
    return sock, head.split(b" ", 2)[1].decode(), rest


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--login-hex")
    p.add_argument("--no-login", action="store_true")
    p.add_argument("--send", action="append", default=[])
    p.add_argument("--header")
    p.add_argument("--frames", type=int, default=0)
    p.add_argument("--out")
    p.add_argument("--idle-ms", type=int, default=3000)
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--relay-uin", type=int)
    p.add_argument("--relay-secret", default="")
    p.add_argument("--ca", default="")
    p.add_argument("--every")
    p.add_argument("--replies", type=int, default=0)
    a = p.parse_args()

    sock = socket.create_connection((a.host, a.port), timeout=30)
    result = {"login": None, "replies": [], "frames": 0, "keys": 0, "audio": 0, "flags": [],
              "monotonic": True, "first_time": 0, "last_time": 0, "width": 0, "height": 0,
              "closed": False, "bad_frames": 0, "archive_frames": 0, "archive_keys": 0,
              "archive_first": 0, "record": None, "eos": None, "relay": None, "every_sent": 0,
              "every_replies": 0, "max_gap": 0, "stopped": "seconds", "stopped_ms": 0}
    rest = b""
    if a.relay_uin is not None:
        sock, result["relay"], rest = relay_login(a, sock)
        if result["relay"] != "200":
            result["stopped"] = "relay"
            print(json.dumps(result), flush=True)
            return 0
    conn = Conn(sock)
    conn.buf = rest
    end = time.monotonic() + a.seconds
    if not a.no_login:
        if a.relay_uin is None:
            payload = bytes.fromhex(a.login_hex) if a.login_hex is not None else b"viewer\0secret\0"
            sock.sendall(packet(3, payload))
        got = conn.read_packet(min(end, time.monotonic() + 30))
        if got:
            result["login"] = {"command": got[0], "hex": got[1].hex()}
    for item in a.send:
        command, _, hexdata = item.partition(":")
        sock.sendall(packet(int(command), bytes.fromhex(hexdata)))
    if a.header:
        command, _, length = a.header.partition(":")
        sock.sendall(struct.pack("<II", int(command), int(length)))
    out = open(a.out, "wb") if a.out else None
    last = None
    every = None
    if a.every:
        ecmd, ehex, ems, ecount = a.every.split(":")
        every = (int(ecmd), packet(int(ecmd), bytes.fromhex(ehex)), int(ems) / 1000.0, int(ecount))
        every_cmd = None
        if every[0] == 1001:
            every_cmd = json.loads(bytes.fromhex(ehex).rstrip(b"\0")).get("cmd")
        next_send = time.monotonic()
    started = time.monotonic()
    idle_end = started + a.idle_ms / 1000.0

    def stop(why):
        result["stopped"] = why
        result["stopped_ms"] = int((time.monotonic() - started) * 1000)

    while time.monotonic() < end:
        deadline = min(end, idle_end)
        if every and result["every_sent"] < every[3]:
            if time.monotonic() >= next_send:
                sock.sendall(every[1])
                result["every_sent"] += 1
                next_send += every[2]
            deadline = min(deadline, next_send)
        got = conn.read_packet(deadline)
        if got is None:
            if conn.closed:
                stop("closed")
                break
            if time.monotonic() >= idle_end:
                stop("idle")
                break
            continue
        idle_end = time.monotonic() + a.idle_ms / 1000.0
        command, payload = got
        if every and command == every[0] and (every_cmd is None or reply_cmd(payload) == every_cmd):
            result["every_replies"] += 1
            if result["every_replies"] >= every[3]:
                stop("every")
                break
            continue
        if command in (340, 34) or (command == 35 and len(payload) >= 4):
            try:
                header, frame, eos = parse_archive(command, payload)
            except struct.error:
                result["bad_frames"] += 1
                continue
            if not result["archive_first"]:
                result["archive_first"] = command
            if header:
                result["record"] = header
            if frame is None:
                result["eos"] = eos
                stop("eos")
                break
            if frame["video"]:
                result["archive_frames"] += 1
                result["archive_keys"] += 1 if frame["key"] else 0
                if out:
                    out.write(frame["video"])
            continue
        if command != 1:
            result["replies"].append({"command": command, "hex": payload[:65536].hex()})
            if a.replies and len(result["replies"]) >= a.replies:
                stop("replies")
                break
            continue
        f = parse_frame(payload)
        if f is None:
            result["bad_frames"] += 1
            continue
        if f["video"]:
            result["frames"] += 1
            if f["flags"] & 0x08:
                result["keys"] += 1
            if len(result["flags"]) < 8:
                result["flags"].append(f["flags"])
            if last is not None and f["vtime"] < last:
                result["monotonic"] = False
            if last is not None:
                result["max_gap"] = max(result["max_gap"], f["vtime"] - last)
            last = f["vtime"]
            if not result["first_time"]:
                result["first_time"] = f["vtime"]
            result["last_time"] = f["vtime"]
            result["width"], result["height"] = f["width"], f["height"]
            if out:
                out.write(f["video"])
        else:
            result["audio"] += 1
        if a.frames and result["frames"] >= a.frames:
            stop("frames")
            break
    else:
        stop("seconds")
    result["closed"] = conn.closed
    if out:
        out.close()
    sock.close()
    print(json.dumps(result), flush=True)


if __name__ == "__main__":
    sys.exit(main())
