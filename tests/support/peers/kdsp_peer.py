#!/usr/bin/env python3
"""A device that speaks the device protocol, for tests.

Usage: kdsp_peer.py (--port PORT... | --unix PATH) --script SCRIPT.json --log LOG
                    [--workdir DIR] [--sink PORT]

--port may be given several times: the device then answers on each port.
--sink PORT: instead of serving, sends the ready-made messages of the
script's "video.get" stream rule (or, without one, of its "archive.get"
archive_stream rule; see "prepacked") once to a plain TCP
receiver on 127.0.0.1:PORT, then prints the bytes sent and the monotonic
clock's seconds when it had connected, and ends.

Every message is a msgpack array [2, time, rid, sid, sys, flags, payload] on a
TCP connection (127.0.0.1) or a Unix stream socket. The device:
- checks the "system.init" login against the script's "user"/"password"
  (when given) and answers {"keep_alive_ms": K, "methods": {...}};
- answers "system.ping" with {} unless the script says "pings": "ignore";
- keeps the window each request announces (kFlagWindow) and waits for the
  client's acks before sending more; grants the windows of "methods" to the
  client and acks what it consumed; logs a window violation;
- per method follows its rule in "replies" (see Rule below).
The log gets one JSON object per line: what the device's own decoder read
("in", with the message's header bytes in hex), what it sent ("out"), and
connection events.

Rule keys:
  "reply": value      one response (then the last message), cut into
                      "slice"-byte slices (default: the client's mtu)
  "replies": [v...]   several responses, the last one ending the request
  "error": code       ends the request with that error
  "silent": true      never answers
  "nested": n         one response of n arrays nested in one another
  "stream": "h264"    real H.264 from ffmpeg: "v_info", then frames with
                      key flags and times; "audio": true adds "a_info" and
                      AAC frames; "fps", "width", "height", "frames" (0 = no
                      end), "flat_out": true (no pacing), "codec" (name sent
                      in v_info), "source": lavfi video source (default
                      "testsrc"; "testsrc2" gives busier pictures and larger
                      frames); "prepacked": true with "flat_out" sends
                      ready-made wire messages of the frames (one write per
                      frame, still within the window) and logs "stream_end"
                      with the bytes sent
  "events": [e...]    events.subscribe: each event one response, then
                      "end": "stay" | "error:<code>" | "last";
                      "first_delay_ms": the wait before the first event,
                      "event_gap_ms": the wait after each, "after_file":
                      a path: the events wait until that file exists (the
                      test says when the device sees something)
  "raw_hex": "..."    sends these bytes on the connection instead; with
                      "repeat": true again and again, as fast as the
                      connection takes them, until it closes ("repeat_ms":
                      a pause between two sends)
  "endless_more": true  slices with kFlagMore that never end a unit
  "ack_past_window": n  an ack of n bytes for this request at once
  "message": {"flags": n, "sys": {...}}  one message of this request with
                      these flags and system map and no payload
  "cut": true         half a message, then the connection is closed
  "close": true       closes the connection
  "inline": true      a "reply" answered on the reading thread (no delay,
                      no window waits): the fastest answer the device has
  "archive": [[begin, duration]...]  "archive.list" / "archive.days": the
                      records (ms) overlapping the request's [begin, end],
                      answered as {"records": [{"begin", "duration"}...]} in
                      "slices" slices (default 3), newest first with
                      "order": "desc"
  "archive_stream": {...}  "archive.get": the record [begin, duration] (ms,
                      "record") played from the request's "begin": an "info"
                      message (v_info, a_info with "audio", d_info), then
                      {"type": "video", "data": {"payload", "ts", "key"}}
                      frames of the encoded media (ts on the record's time
                      line), paced at "fps" times the request's speed_factor
                      unless "flat_out", within the window, the last one
                      ending the request; "frames" caps them (0: the record's
                      length), "bytes" sends as many as carry that much
                      payload, "frames_before_info": n video frames first,
                      "no_info": true none, "prepacked" with "flat_out"
                      ready-made messages (and the "stream_end" log line);
                      speed_factor and mode are logged and speeds outside
                      1..64 (either sign) refused with error 400
Script keys besides "replies": "user", "password", "keep_alive_ms",
"methods" (name -> {"window": n}), "pings": "answer" | "ignore",
"handshake": "answer" | "silent" | "error", "handshake_delay_ms",
"handshake_after_file": a path: the handshake is answered once that file
exists (the test says when the client may go on),
"after_handshake": a rule run on each connection once its handshake is
answered (on the handshake's rid),
"refuse": true (closes every connection at once), "quiet_out": true (no
"out" lines), "quiet": true (neither "in" nor "out" lines).
Strings "bin:<hex>" in replies are sent as bin values.
"""
import argparse
import json
import os
import socket
import subprocess
import sys
import threading
import time

import msgpack

F_ERROR, F_LAST, F_WINDOW, F_MORE, F_ACK, F_RESET = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20


def now_ms():
    return int(time.time() * 1000)


def convert(v):
    if isinstance(v, str) and v.startswith("bin:"):
        return bytes.fromhex(v[4:])
    if isinstance(v, list):
        return [convert(x) for x in v]
    if isinstance(v, dict):
        return {k: convert(x) for k, x in v.items()}
    return v


class Log:
    def __init__(self, path):
        self.f = open(path, "a", buffering=1)
        self.lock = threading.Lock()

    def write(self, **kw):
        with self.lock:
            self.f.write(json.dumps(kw) + "\n")


class Media:
    """Encoded test video (and audio) made once by ffmpeg."""

    def __init__(self, workdir, width, height, fps, audio, source="testsrc"):
        self.frames = []  # (bytes, key)
        self.audio = []
        name = os.path.join(workdir, "v_%s_%dx%d_%d.h264" % (source, width, height, fps))
        if not os.path.exists(name):
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "%s=size=%dx%d:rate=%d" % (source, width, height, fps), "-t", "4",
                            "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", str(fps),
                            "-x264-params", "aud=1", "-bsf:v", "dump_extra=freq=keyframe",
                            "-f", "h264", name], check=True)
        data = open(name, "rb").read()
        for au in split_access_units(data):
            self.frames.append((au, any(t == 5 for t in nal_types(au))))
        if audio:
            aname = os.path.join(workdir, "a.aac")
            if not os.path.exists(aname):
                subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=16000", "-t", "4", "-ac", "1",
                                "-c:a", "aac", "-f", "adts", aname], check=True)
            a = open(aname, "rb").read()
            i = 0
            while i + 7 <= len(a):
                n = ((a[i + 3] & 3) << 11) | (a[i + 4] << 3) | (a[i + 5] >> 5)
                if n < 7:
                    break
                self.audio.append(a[i:i + n])
                i += n


def nal_units(data):
    i, starts = 0, []
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j + 3)
        i = j + 3
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
        while e > s and data[e - 1] == 0:
            e -= 1
        yield s, e


def nal_types(au):
    return [au[s] & 0x1f for s, e in nal_units(au) if e > s]


def split_access_units(data):
    """Cuts an Annex-B stream at its access unit delimiters."""
    aus, cur = [], bytearray()
    for s, e in nal_units(data):
        if e <= s:
            continue
        if data[s] & 0x1f == 9 and cur:
            aus.append(bytes(cur))
            cur = bytearray()
        cur += b"\x00\x00\x00\x01" + data[s:e]
    if cur:
        aus.append(bytes(cur))
    return [a for a in aus if any(t in (1, 5) for t in nal_types(a))]


class Request:
    def __init__(self, rid):
        self.rid = rid
        self.window = None  # credits the client granted us
        self.granted = None  # window we granted the client
        self.received = 0  # client bytes since the window was granted
        self.unacked = 0  # client bytes not yet acked back
        self.buf = bytearray()
        self.method = None
        self.first = None
        self.closed = False
        self.cond = threading.Condition()


class Connection:
    def __init__(self, dev, sock, number):
        self.dev, self.sock, self.no = dev, sock, number
        self.send_lock = threading.Lock()
        self.sid = 0
        self.mtu = 16384
        self.requests = {}
        self.alive = True

    def log(self, **kw):
        self.dev.log.write(conn=self.no, **kw)

    def send(self, rid, flags, payload=b"", sys_map=None):
        with self.send_lock:
            msg = msgpack.packb([2, now_ms(), rid, self.sid, sys_map or {}, flags, bytes(payload)],
                                use_bin_type=True)
            self.sid += 1
            try:
                self.sock.sendall(msg)
            except OSError:
                self.alive = False
                return False
        if not self.dev.quiet_out:
            self.log(dir="out", rid=rid, flags=flags, len=len(payload), sys=sys_map or {})
        return True

    def send_raw(self, data):
        with self.send_lock:
            try:
                self.sock.sendall(data)
            except OSError:
                self.alive = False

    def send_unit(self, req, obj, last, slice_size=None):
        """One response, cut into slices under the client's window."""
        body = obj if isinstance(obj, (bytes, bytearray)) else msgpack.packb(obj, use_bin_type=True)
        limit = slice_size or self.mtu
        off = 0
        while True:
            n = min(limit, len(body) - off)
            with req.cond:
                while req.window is not None and req.window < n and not req.closed and self.alive:
                    if req.window > 0:
                        n = req.window
                        break
                    req.cond.wait(1.0)
                if req.closed or not self.alive:
                    return False
                if req.window is not None:
                    req.window -= n
            end = off + n >= len(body)
            flags = (F_LAST if (end and last) else 0) | (0 if end else F_MORE)
            if not self.send(req.rid, flags, body[off:off + n]):
                return False
            off += n
            if end:
                return True

    def end(self, req, code=0, message=""):
        if code:
            self.send(req.rid, F_LAST | F_ERROR, b"", {"error": {"code": code, "message": message}})
        else:
            self.send(req.rid, F_LAST)

    # ------------------------------------------------------------ reading

    def serve(self):
        unpacker = msgpack.Unpacker(raw=False, max_buffer_size=64 * 1024 * 1024)
        raw = bytearray()  # bytes from stream offset `base` on, not yet parsed
        base = 0
        try:
            while self.alive:
                data = self.sock.recv(65536)
                if not data:
                    break
                raw += data
                unpacker.feed(data)
                start = base
                for msg in unpacker:
                    end = unpacker.tell()
                    self.on_message(msg, bytes(raw[start - base:end - base]))
                    start = end
                del raw[:start - base]
                base = start
        except (OSError, ValueError) as e:
            self.log(event="read_error", error=str(e))
        self.alive = False
        for r in list(self.requests.values()):
            with r.cond:
                r.closed = True
                r.cond.notify_all()
        self.log(event="close")
        try:
            self.sock.close()
        except OSError:
            pass

    def on_message(self, msg, whole):
        if not isinstance(msg, list) or len(msg) != 7:
            self.log(dir="in", bad=True)
            return
        _, _, rid, sid, sys_map, flags, payload = msg
        payload = payload if isinstance(payload, (bytes, bytearray)) else b""
        header = whole[: len(whole) - len(payload)]
        sys_map = sys_map if isinstance(sys_map, dict) else {}
        req = self.requests.get(rid)
        if req is None:
            req = self.requests[rid] = Request(rid)
        entry = dict(dir="in", rid=rid, sid=sid, flags=flags, len=len(payload), header=header.hex(),
                     sys={k: v for k, v in sys_map.items()})
        if flags & F_WINDOW and "window" in sys_map:
            with req.cond:
                req.window = sys_map["window"]
                req.cond.notify_all()
        if flags & F_ACK and "ack" in sys_map:
            with req.cond:
                if req.window is not None:
                    req.window += sys_map["ack"]
                req.cond.notify_all()
        if flags & F_RESET:
            with req.cond:
                req.closed = True
                req.cond.notify_all()
        req.buf += payload
        if req.granted is not None:
            req.received += len(payload)
            if req.received > req.granted:
                entry["violation"] = "window"
            req.received = 0
        unit = None
        if not flags & F_MORE and req.buf:
            unit = bytes(req.buf)
            req.buf = bytearray()
        if unit is not None and req.first is None:
            req.first = unit
            try:
                head = msgpack.unpackb(unit, raw=False)
                req.method = head.get("method", "") if isinstance(head, dict) else ""
                entry["method"] = req.method
                entry["args"] = sanitize(head.get("args", {})) if isinstance(head, dict) else {}
            except Exception as e:  # noqa: BLE001 - the log says what the decoder made of it
                entry["decode_error"] = str(e)
        if not self.dev.quiet or "violation" in entry or "decode_error" in entry:
            self.log(**entry)
        req.unacked += len(payload)
        if req.unacked and (flags & F_MORE or req.granted is not None):
            # Consumed: give the credits back (the method, and so its window,
            # is known only once the first unit is complete).
            n, req.unacked = req.unacked, 0
            self.send(rid, F_ACK, b"", {"ack": n})
        if unit is not None and unit is req.first:
            self.dispatch(req, entry.get("args", {}))

    # ------------------------------------------------------------ methods

    def dispatch(self, req, args):
        method = req.method or ""
        script = self.dev.script
        if method == "system.init":
            self.handshake(req, args)
            return
        if method == "system.ping":
            if script.get("pings", "answer") == "answer":
                self.send_unit(req, {}, True)
            return
        rule = script.get("replies", {}).get(method)
        if rule is None:
            self.end(req, 2, "unknown method")
            return
        granted = script.get("methods", {}).get(method, {}).get("window")
        if granted:
            req.granted = granted
        if rule.get("inline") and "reply" in rule:
            self.send_unit(req, convert(rule["reply"]), True)
            return
        threading.Thread(target=self.run_rule, args=(req, rule, args), daemon=True).start()

    def handshake(self, req, args):
        script = self.dev.script
        self.mtu = int(args.get("mtu", 16384)) or 16384
        ok = True
        if "user" in script and args.get("user") != script["user"]:
            ok = False
        if "password" in script and args.get("password") != script["password"]:
            ok = False
        self.log(event="handshake", user=args.get("user"), login_ok=ok, client_id=args.get("client_id"),
                 version=args.get("version"), mtu=self.mtu)
        mode = script.get("handshake", "answer")
        if script.get("handshake_delay_ms"):
            time.sleep(script["handshake_delay_ms"] / 1000.0)
        while script.get("handshake_after_file") and not os.path.exists(script["handshake_after_file"]):
            time.sleep(0.02)
        if not ok:
            self.end(req, 401, "login refused")
            return
        if mode == "silent":
            return
        if mode == "error":
            self.end(req, 5, "not now")
            return
        reply = {"keep_alive_ms": script.get("keep_alive_ms", 10000), "methods": script.get("methods", {})}
        reply.update(script.get("handshake_extra", {}))
        self.send_unit(req, convert(reply), True)
        if "after_handshake" in script:
            threading.Thread(target=self.run_rule, args=(req, script["after_handshake"], {}), daemon=True).start()

    def run_rule(self, req, rule, args):
        try:
            self._run_rule(req, rule, args)
        except Exception as e:  # noqa: BLE001 - a broken rule is logged, the device lives on
            self.log(event="rule_error", error=str(e))

    def _run_rule(self, req, rule, args):
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000.0)
        if rule.get("silent"):
            return
        if "error" in rule:
            self.end(req, rule["error"], "refused")
            return
        if "raw_hex" in rule:
            data = bytes.fromhex(rule["raw_hex"])
            if not rule.get("repeat"):
                self.send_raw(data)
                return
            pause = rule.get("repeat_ms", 0) / 1000.0
            block = data if pause else data * max(1, 65536 // max(1, len(data)))
            while self.alive:
                self.send_raw(block)
                if pause:
                    time.sleep(pause)
            return
        if rule.get("close"):
            self.sock.shutdown(socket.SHUT_RDWR)
            return
        if rule.get("cut"):
            msg = msgpack.packb([2, now_ms(), req.rid, 0, {}, F_LAST, b"x" * 100], use_bin_type=True)
            self.send_raw(msg[: len(msg) // 2])
            time.sleep(0.2)
            self.sock.shutdown(socket.SHUT_RDWR)
            return
        if rule.get("endless_more"):
            chunk = b"\x00" * 16384
            while self.alive and not req.closed:
                if not self.send(req.rid, F_MORE, chunk):
                    return
            return
        if "message" in rule:
            m = rule["message"]
            self.send(req.rid, m.get("flags", 0), b"", m.get("sys", {}))
            return
        if "ack_past_window" in rule:
            self.send(req.rid, F_ACK, b"", {"ack": rule["ack_past_window"]})
            return
        if "nested" in rule:
            self.send_unit(req, b"\x91" * rule["nested"] + b"\xc0", True)
            return
        if "reply" in rule:
            self.send_unit(req, convert(rule["reply"]), True, rule.get("slice"))
            return
        if "replies" in rule:
            items = rule["replies"]
            for i, v in enumerate(items):
                if not self.send_unit(req, convert(v), i + 1 == len(items), rule.get("slice")):
                    return
            return
        if "events" in rule:
            while rule.get("after_file") and not os.path.exists(rule["after_file"]):
                time.sleep(0.05)
            if rule.get("first_delay_ms"):
                time.sleep(rule["first_delay_ms"] / 1000.0)
            for e in rule["events"]:
                e = dict(e)
                e.setdefault("ts", now_ms())
                if not self.send_unit(req, convert(e), False):
                    return
                if rule.get("event_gap_ms"):
                    time.sleep(rule["event_gap_ms"] / 1000.0)
            end = rule.get("end", "stay")
            if end.startswith("error:"):
                self.end(req, int(end[6:]), "subscription failed")
            elif end == "last":
                self.end(req)
            return
        if rule.get("stream") == "h264":
            self.stream(req, rule, args)
            return
        if "archive" in rule:
            self.archive_list(req, rule, args)
            return
        if "archive_stream" in rule:
            self.archive_get(req, rule["archive_stream"], args)

    def archive_list(self, req, rule, args):
        begin, end = args.get("begin", 0), args.get("end", 0)
        recs = [{"begin": b, "duration": d} for b, d in rule["archive"] if b < end and b + d > begin]
        if rule.get("order") == "desc":
            recs.sort(key=lambda r: -r["begin"])
        n = max(1, rule.get("slices", 3))
        size = -(-len(recs) // n) if recs else 0
        slices = [recs[i * size:(i + 1) * size] for i in range(n)] if size else [[] for _ in range(n)]
        for i, part in enumerate(slices):
            if not self.send_unit(req, {"records": part}, i + 1 == n):
                return

    def archive_get(self, req, rule, args):
        speed = args.get("speed_factor", "1")
        try:
            factor = int(speed)
        except (TypeError, ValueError):
            factor = 0
        if factor == 0 or abs(factor) > 64 or abs(factor) & (abs(factor) - 1):
            self.end(req, 400, "bad speed factor")
            return
        media = self.dev.media(rule)
        fps = rule.get("fps", 25)
        rec_begin, rec_dur = rule.get("record", [args.get("begin", 0), 60000])
        start = max(args.get("begin", rec_begin), rec_begin)
        total = frames_for(rule, media) or max(1, (rec_begin + rec_dur - start) * fps // 1000)
        info = {"type": "info", "data": {
            "v_info": {"codec": rule.get("codec", "h264"), "width": rule.get("width", 320),
                       "height": rule.get("height", 240)},
            "d_info": {"begin": rec_begin, "duration": rec_dur}}}
        if rule.get("audio"):
            info["data"]["a_info"] = {"codec": "aac", "channels": 1, "sample_rate": 16000}
        for i in range(rule.get("frames_before_info", 0)):
            frame, key = media.frames[i % len(media.frames)]
            if not self.send_unit(req, {"type": "video", "data": {"payload": frame, "ts": start, "key": key}}, False):
                return
        if not rule.get("no_info") and not self.send_unit(req, info, False):
            return
        if rule.get("flat_out") and rule.get("prepacked"):
            self.flood(req, media, total, archive_start=start)
            return
        t0 = time.time()
        for n in range(total):
            if not self.alive or req.closed:
                return
            frame, key = media.frames[n % len(media.frames)]
            unit = {"type": "video", "data": {"payload": frame, "ts": start + n * 1000 // fps, "key": key}}
            if not self.send_unit(req, unit, n + 1 == total):
                return
            if not rule.get("flat_out"):
                delay = t0 + (n + 1) / float(fps * abs(factor)) - time.time()
                if delay > 0:
                    time.sleep(delay)

    def stream(self, req, rule, args):
        w, h, fps = rule.get("width", 320), rule.get("height", 240), rule.get("fps", 25)
        media = self.dev.media(rule)
        self.send_unit(req, {"type": "v_info", "data": {"codec": rule.get("codec", "h264"), "width": w, "height": h}},
                       False)
        if rule.get("audio"):
            self.send_unit(req, {"type": "a_info", "data": {"channels": 1, "sample_format": "floatp",
                                                            "sample_rate": 16000, "codec": "aac"}}, False)
        total = rule.get("frames", 0)
        flat = rule.get("flat_out", False)
        if flat and rule.get("prepacked"):
            self.flood(req, media, total)
            return
        start = time.time()
        n = 0
        ai = 0
        while self.alive and not req.closed and (total == 0 or n < total):
            frame, key = media.frames[n % len(media.frames)]
            unit = {"type": "video", "data": {"payload": frame, "ts": now_ms(), "key": key}}
            last = total != 0 and n + 1 == total
            if not self.send_unit(req, unit, last):
                return
            if media.audio and n % 2 == 0:
                a = media.audio[ai % len(media.audio)]
                ai += 1
                self.send_unit(req, {"type": "audio", "data": {"payload": a, "ts": now_ms()}}, False)
            n += 1
            if not flat:
                delay = start + n / float(fps) - time.time()
                if delay > 0:
                    time.sleep(delay)
        if rule.get("then_error"):
            self.end(req, rule["then_error"], "stream failed")

    def flood(self, req, media, total, archive_start=None):
        """Ready-made messages of the frames, one write each, within the window."""
        frames = ready_made_frames(media, req.rid, self.mtu, archive_start)
        n = sent = 0
        while self.alive and not req.closed and (total == 0 or n < total):
            body, wire = frames[n % len(frames)]
            if total and n + 1 == total:
                wire = pack_unit(req.rid, body, self.mtu, True)
            with req.cond:
                while req.window is not None and req.window < len(body) and not req.closed and self.alive:
                    req.cond.wait(1.0)
                if req.closed or not self.alive:
                    break
                if req.window is not None:
                    req.window -= len(body)
            with self.send_lock:
                try:
                    self.sock.sendall(wire)
                except OSError:
                    self.alive = False
                    break
            sent += len(wire)
            n += 1
        self.log(event="stream_end", rid=req.rid, frames=n, bytes=sent)


def frames_for(rule, media):
    """The rule's "frames", or as many frames as "bytes" of payload take."""
    if rule.get("bytes"):
        total = acc = 0
        while acc < rule["bytes"]:
            acc += len(media.frames[total % len(media.frames)][0])
            total += 1
        return total
    return rule.get("frames", 0)


def pack_unit(rid, body, mtu, last):
    """The messages of one unit cut at mtu bytes, as the device sends them."""
    out = bytearray()
    off = 0
    while True:
        n = min(mtu, len(body) - off)
        end = off + n >= len(body)
        flags = (F_LAST if (end and last) else 0) | (0 if end else F_MORE)
        out += msgpack.packb([2, now_ms(), rid, 0, {}, flags, body[off:off + n]], use_bin_type=True)
        off += n
        if end:
            return bytes(out)


def ready_made_frames(media, rid, mtu, archive_start=None):
    """(unit, its messages) for every video frame of the media (the archive
    playback's times when archive_start is given)."""
    frames = []
    for i, (f, k) in enumerate(media.frames):
        ts = now_ms() if archive_start is None else archive_start + i * 40
        body = msgpack.packb({"type": "video", "data": {"payload": f, "ts": ts, "key": k}}, use_bin_type=True)
        frames.append((body, pack_unit(rid, body, mtu, False)))
    return frames


def sink(script, port, workdir):
    """Sends the messages the "video.get" flood would send to a plain receiver."""
    replies = script["replies"]
    archive = "video.get" not in replies
    rule = replies["archive.get"]["archive_stream"] if archive else replies["video.get"]
    media = Media(workdir, rule.get("width", 320), rule.get("height", 240), rule.get("fps", 25), False,
                  rule.get("source", "testsrc"))
    frames = ready_made_frames(media, 1, 16384, 0 if archive else None)
    total = frames_for(rule, media)
    deadline = time.time() + 20
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.02)
    connected = time.monotonic()
    sent = 0
    for n in range(total):
        body, wire = frames[n % len(frames)]
        if n + 1 == total:
            wire = pack_unit(1, body, 16384, True)
        s.sendall(wire)
        sent += len(wire)
    s.close()
    print("%d %.6f" % (sent, connected))


def sanitize(v):
    if isinstance(v, (bytes, bytearray)):
        return "bin:" + bytes(v).hex()
    if isinstance(v, dict):
        return {str(k): sanitize(x) for k, x in v.items()}
    if isinstance(v, list):
        return [sanitize(x) for x in v]
    return v


class Device:
    def __init__(self, script, log, workdir):
        self.script = script
        self.log = log
        self.workdir = workdir
        self.quiet = script.get("quiet", False)
        self.quiet_out = script.get("quiet_out", False) or self.quiet
        self._media = {}
        self._media_lock = threading.Lock()
        self.connections = 0

    def media(self, rule):
        w, h, fps = rule.get("width", 320), rule.get("height", 240), rule.get("fps", 25)
        audio, source = rule.get("audio", False), rule.get("source", "testsrc")
        with self._media_lock:
            key = (w, h, fps, audio, source)
            if key not in self._media:
                self._media[key] = Media(self.workdir, w, h, fps, audio, source)
            return self._media[key]

    def accept_loop(self, srv):
        while True:
            conn, _ = srv.accept()
            if self.script.get("refuse"):
                conn.close()
                continue
            self.connections += 1
            c = Connection(self, conn, self.connections - 1)
            self.log.write(conn=c.no, event="connect")
            threading.Thread(target=c.serve, daemon=True).start()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, action="append")
    ap.add_argument("--sink", type=int)
    ap.add_argument("--unix")
    ap.add_argument("--script", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--workdir", default=None)
    a = ap.parse_args()
    with open(a.script) as f:
        script = json.load(f)
    workdir = a.workdir or os.path.dirname(os.path.abspath(a.log))
    if a.sink:
        return sink(script, a.sink, workdir)
    dev = Device(script, Log(a.log), workdir)
    # Encode the media a stream rule needs before accepting anyone.
    for rule in script.get("replies", {}).values():
        if isinstance(rule, dict) and rule.get("stream") == "h264":
            dev.media(rule)
        if isinstance(rule, dict) and "archive_stream" in rule:
            dev.media(rule["archive_stream"])
    if a.unix:
        srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if os.path.exists(a.unix):
            os.unlink(a.unix)
        srv.bind(a.unix)
        srv.listen(64)
        dev.accept_loop(srv)
        return 0
    servers = []
    for port in a.port:
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind(("127.0.0.1", port))
        srv.listen(64)
        servers.append(srv)
    for srv in servers[1:]:
        threading.Thread(target=dev.accept_loop, args=(srv,), daemon=True).start()
    dev.accept_loop(servers[0])


if __name__ == "__main__":
    sys.exit(main())
