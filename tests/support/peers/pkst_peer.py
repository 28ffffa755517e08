#!/usr/bin/env python3
"""A pkst server: replays a pkst dump file to every client, paced by the
packets' time stamps, and sends event packets on demand.

Usage:
  pkst_peer.py make-dump OUT [--size 320x240] [--fps 25] [--seconds 4] [--audio]
      Encodes a test picture with ffmpeg (H.264, optional AAC) and writes a
      dump in the stream sniffer's layout: a stream description, then for
      each frame a time marker (type 5, empty) and the frame's packet.
  pkst_peer.py serve [--dump FILE] [--tcp PORT] [--unix PATH] [--abstract NAME]
                     [--http PORT] [--http-mode MODE] [--control PATH]
                     [--log FILE] [--loop] [--rounds N] [--unpaced] [--host H]
      Serves on each listener given. Every client gets the dump (when given)
      with time stamps moved to the wall clock, over and over with --loop
      (or N times with --rounds, then the connection is closed).
      HTTP modes (the request path decides nothing unless said):
        200            a 200 head, then the packet stream
        302:URL        a 302 to URL
        303:URL        a 303 to URL
        302-none       a 302 without Location
        self           a 302 to the same URL again
        chain:N        /hop/K answers a 302 to /hop/K+1 until K = N, then 200;
                       any other path goes to /hop/1
      The control socket (a Unix stream socket) takes one command a line, for
      every connected client at once:
        event KIND     an event packet of kind motion, sound or alarm
        event-raw JSON an event packet with that payload
        desc JSON      a stream description with that payload
        raw HEX        the bytes as they are
        packet TYPE    an empty packet of that type id
        die            half a packet, then the peer exits at once
        close          closes every client connection
      Every accepted connection, HTTP request line and Host header goes to the
      log, one JSON object a line.
      --plugin MODE makes the peer a plug-in server: each call-plugin request
      (type 5) is logged ({"request": payload}) and answered by MODE:
        echo           type 6, flags 0, the request's payload
        ok:TEXT        type 6, flags 0, TEXT
        fail:TEXT      type 6, flags 1, TEXT (fail: alone for an empty one)
        empty          type 6, flags 0, no payload
        big            type 6, flags 0, 1 MiB + 1 bytes
        wrong-type     type 2 with the request's payload
        short          a header announcing 100 bytes, 10 of them, then close
        silent         no answer; the connection stays open
"""
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HEADER = struct.Struct("<HHIQ")


def pack(type_id, flags, payload, ts):
    return HEADER.pack(type_id, flags, len(payload), ts) + payload


def read_dump(path):
    data = open(path, "rb").read()
    packets, pos = [], 0
    while pos + 16 <= len(data):
        type_id, flags, size, ts = HEADER.unpack_from(data, pos)
        pos += 16
        packets.append((type_id, flags, ts, data[pos:pos + size]))
        pos += size
    return packets


def split_annexb(stream):
    """Access units of an H.264 stream written with AUD NAL units."""
    units, starts, i = [], [], 0
    while True:
        i = stream.find(b"\x00\x00\x00\x01\x09", i)
        if i < 0:
            break
        starts.append(i)
        i += 5
    for k, s in enumerate(starts):
        units.append(stream[s:starts[k + 1] if k + 1 < len(starts) else len(stream)])
    return units


def is_key(unit):
    i = 0
    while True:
        i = unit.find(b"\x00\x00\x01", i)
        if i < 0 or i + 3 >= len(unit):
            return False
        if unit[i + 3] & 0x1F == 5:
            return True
        i += 3


def make_dump(argv):
    out = argv[0]
    opts = {"size": "320x240", "fps": "25", "seconds": "4"}
    audio = "--audio" in argv
    i = 1
    while i < len(argv):
        if argv[i] != "--audio":
            opts[argv[i].lstrip("-")] = argv[i + 1]
            i += 1
        i += 1
    fps = int(opts["fps"])
    with tempfile.TemporaryDirectory() as tmp:
        h264 = os.path.join(tmp, "v.h264")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=%s:rate=%d" % (opts["size"], fps), "-t", opts["seconds"],
                        "-c:v", "libx264", "-preset", "ultrafast", "-g", str(fps), "-bf", "0",
                        "-pix_fmt", "yuv420p", "-x264-params", "aud=1:repeat-headers=1", "-f", "h264", h264], check=True)
        units = split_annexb(open(h264, "rb").read())
        frames = [(2, 1 if is_key(u) else 0, k * 1000 // fps, u) for k, u in enumerate(units)]
        if audio:
            adts = os.path.join(tmp, "a.aac")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=16000",
                            "-t", opts["seconds"], "-c:a", "aac", "-ac", "1", "-f", "adts", adts], check=True)
            data, pos, k = open(adts, "rb").read(), 0, 0
            while pos + 7 <= len(data):
                length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
                if length < 7:
                    break
                frames.append((3, 0, k * 1024 * 1000 // 16000, data[pos:pos + length]))
                pos += length
                k += 1
            frames.sort(key=lambda f: f[2])
    desc = {"video": {"codec": "h264"}}
    if audio:
        desc["audio"] = {"codec": "aac", "sample_format": "fltp", "channels": 1, "sample_rate": 16000}
    clock = int(time.time() * 1000)
    with open(out, "wb") as f:
        f.write(pack(1, 0, (json.dumps(desc, sort_keys=True, separators=(",", ":")) + "\n").encode(), clock))
        for type_id, flags, ts, payload in frames:
            f.write(pack(5, 0, b"", clock + ts))
            f.write(pack(type_id, flags, payload, 1000000 + ts))


class Peer:
    def __init__(self, opts):
        self.opts = opts
        self.dump = read_dump(opts["dump"]) if opts.get("dump") else []
        self.clients = []
        self.lock = threading.Lock()
        self.log_lock = threading.Lock()

    def log(self, **entry):
        if not self.opts.get("log"):
            return
        with self.log_lock, open(self.opts["log"], "a") as f:
            f.write(json.dumps(entry) + "\n")

    def send(self, client, data, payload=b""):
        with client["lock"]:
            if payload:
                # Header and payload in one call, without joining them.
                sent = client["sock"].sendmsg([data, payload])
                rest = (data + payload)[sent:] if sent < len(data) else memoryview(payload)[sent - len(data):]
                if len(rest):
                    client["sock"].sendall(rest)
            else:
                client["sock"].sendall(data)

    def broadcast(self, data):
        with self.lock:
            clients = list(self.clients)
        for c in clients:
            try:
                self.send(c, data)
            except OSError:
                pass

    def register(self, sock):
        client = {"sock": sock, "lock": threading.Lock()}
        with self.lock:
            self.clients.append(client)
        return client

    def stream(self, sock, client=None):
        if client is None:
            client = self.register(sock)
        try:
            if self.opts.get("plugin"):
                self.plugin_calls(client)
                return
            if not self.dump:
                while sock.recv(4096):
                    pass
                return
            media = [p for p in self.dump if p[0] in (2, 3)]
            first = media[0][2] if media else 0
            span = (media[-1][2] - first + 40) if media else 40
            base = int(time.time() * 1000)
            start = time.monotonic()
            rnd = 0
            while True:
                for type_id, flags, ts, payload in self.dump:
                    if type_id == 1 and rnd > 0:
                        continue
                    if type_id in (2, 3):
                        offset = ts - first + rnd * span
                        if not self.opts.get("unpaced"):
                            delay = start + offset / 1000.0 - time.monotonic()
                            if delay > 0:
                                time.sleep(delay)
                        ts = base + offset
                    self.send(client, HEADER.pack(type_id, flags, len(payload), ts), payload)
                rnd += 1
                if "rounds" in self.opts:
                    if rnd >= int(self.opts["rounds"]):
                        sock.shutdown(socket.SHUT_WR)
                        break
                elif not self.opts.get("loop"):
                    break
            while sock.recv(4096):
                pass
        except OSError:
            pass
        finally:
            with self.lock:
                if client in self.clients:
                    self.clients.remove(client)
            try:
                sock.close()
            except OSError:
                pass

    def plugin_calls(self, client):
        sock, buf = client["sock"], b""
        mode = self.opts["plugin"]
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return
            buf += chunk
            while len(buf) >= 16:
                type_id, flags, size, ts = HEADER.unpack_from(buf, 0)
                if len(buf) < 16 + size:
                    break
                payload, buf = buf[16:16 + size], buf[16 + size:]
                self.log(request=payload.decode("utf-8", "replace"), type=type_id)
                now = int(time.time() * 1000)
                if mode == "echo":
                    self.send(client, pack(6, 0, payload, now))
                elif mode.startswith("ok:"):
                    self.send(client, pack(6, 0, mode[3:].encode(), now))
                elif mode.startswith("fail:"):
                    self.send(client, pack(6, 1, mode[5:].encode(), now))
                elif mode == "empty":
                    self.send(client, pack(6, 0, b"", now))
                elif mode == "big":
                    self.send(client, pack(6, 0, b"x" * (1048576 + 1), now))
                elif mode == "wrong-type":
                    self.send(client, pack(2, 0, payload, now))
                elif mode == "short":
                    self.send(client, HEADER.pack(6, 0, 100, now) + b"0123456789")
                    sock.shutdown(socket.SHUT_RDWR)
                    return

    def http(self, sock, port):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = sock.recv(1)
            if not chunk:
                sock.close()
                return
            head += chunk
            if len(head) > 16384:
                sock.close()
                return
        lines = head.decode("latin-1").split("\r\n")
        target = lines[0].split(" ")[1] if len(lines[0].split(" ")) > 1 else "/"
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                headers[k.strip().lower()] = v.strip()
        self.log(request=lines[0], host=headers.get("host"), authorization=headers.get("authorization"))
        mode = self.opts.get("http-mode", "200")
        host = self.opts.get("host", "127.0.0.1")

        def redirect(code, location):
            text = "HTTP/1.1 %d Moved\r\n" % code
            if location is not None:
                text += "Location: %s\r\n" % location
            sock.sendall((text + "Content-Length: 0\r\n\r\n").encode())
            sock.close()

        if mode.startswith("302:"):
            return redirect(302, mode[4:])
        if mode.startswith("303:"):
            return redirect(303, mode[4:])
        if mode == "302-none":
            return redirect(302, None)
        if mode == "self":
            return redirect(302, "pkst-http://%s:%d%s" % (host, port, target))
        if mode.startswith("chain:"):
            n = int(mode[6:])
            k = int(target[5:]) if target.startswith("/hop/") and target[5:].isdigit() else 0
            if k < n:
                return redirect(302, "pkst-http://%s:%d/hop/%d" % (host, port, k + 1))
        sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-pkst\r\nCache-Control: no-cache\r\n\r\n")
        self.stream(sock)

    def accept_loop(self, server, kind, port=0):
        while True:
            sock, _ = server.accept()
            if kind == "http":
                self.log(accepted=kind)
                target, args = self.http, (sock, port)
            else:
                # Registered before it is logged: a command sent once the
                # log shows the connection reaches it.
                client = self.register(sock)
                self.log(accepted=kind)
                target, args = self.stream, (sock, client)
            threading.Thread(target=target, args=args, daemon=True).start()

    def control(self, server):
        while True:
            conn, _ = server.accept()
            for line in conn.makefile("r"):
                words = line.strip().split(" ", 1)
                now = int(time.time() * 1000)
                if words[0] == "event":
                    kind = words[1]
                    text = {"motion": '{"type":"motion"}', "sound": '{"type": "sound"}',
                            "alarm": '{"type": "alarm"}'}.get(kind, json.dumps({"type": kind}))
                    self.broadcast(pack(4, 0, text.encode(), now))
                elif words[0] == "event-raw":
                    self.broadcast(pack(4, 0, words[1].encode(), now))
                elif words[0] == "desc":
                    self.broadcast(pack(1, 0, words[1].encode(), now))
                elif words[0] == "raw":
                    self.broadcast(bytes.fromhex(words[1]))
                elif words[0] == "packet":
                    self.broadcast(pack(int(words[1]), 0, b"", now))
                elif words[0] == "die":
                    self.broadcast(pack(2, 1, b"\x00" * 64, now)[:40])
                    os._exit(0)
                elif words[0] == "close":
                    with self.lock:
                        clients = list(self.clients)
                    for c in clients:
                        try:
                            c["sock"].shutdown(socket.SHUT_RDWR)
                        except OSError:
                            pass
                conn.sendall(b"ok\n")
            conn.close()


def serve(argv):
    opts, i = {}, 0
    while i < len(argv):
        key = argv[i].lstrip("-")
        if key in ("loop", "unpaced"):
            opts[key] = True
            i += 1
        else:
            opts[key] = argv[i + 1]
            i += 2
    peer = Peer(opts)
    host = opts.get("host", "127.0.0.1")
    threads = []

    def listen(family, address, kind, port=0):
        s = socket.socket(family, socket.SOCK_STREAM)
        if family != socket.AF_UNIX:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(address)
        s.listen(16)
        threads.append(threading.Thread(target=peer.accept_loop, args=(s, kind, port), daemon=True))

    if "tcp" in opts:
        listen(socket.AF_INET, (host, int(opts["tcp"])), "tcp")
    if "http" in opts:
        listen(socket.AF_INET, (host, int(opts["http"])), "http", int(opts["http"]))
    if "unix" in opts:
        listen(socket.AF_UNIX, opts["unix"], "unix")
    if "abstract" in opts:
        listen(socket.AF_UNIX, "\0" + opts["abstract"], "abstract")
    if "control" in opts:
        # Bound before "ready" is said: a command may follow at once.
        control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        control.bind(opts["control"])
        control.listen(4)
        threads.append(threading.Thread(target=peer.control, args=(control,), daemon=True))
    for t in threads:
        t.start()
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "make-dump":
        make_dump(sys.argv[2:])
    elif len(sys.argv) > 1 and sys.argv[1] == "serve":
        serve(sys.argv[2:])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)
