#!/usr/bin/env python3
"""A cloud relay for the tests, written from the relay link's wire format.

Usage: relay_mock.py --port P --control-port C --raw-port R --cert F --key K
                     --uin N --password S [--host 127.0.0.1] [--sink-port T]

Relay connections (TLS on every port) begin with the login:
  CONNECT /proxy/1/server/<uin>/<id> HTTP/1.1, Host, Authorization: Basic uin:password
The mock checks the line, the Host header and the credentials (a mismatch is
answered 401 and recorded), then answers with the next scripted reply for
that id (default: 200 with X-Proxy-Time). After a 200, every connection
carries packets: an 8-byte little-endian header (u32 command, u32 payload
length) and the payload. The main connection (id 0) answers pings (105)
with the relay's clock; data connections are served per their mode.

Raw port: a client connecting there is a viewer. The mock asks the main
connection for a data connection (104), waits for its login, sends the
scripted target packet if any, then passes bytes both ways.

Sink port (--sink-port, optional): a TLS server that reads every connection
to its end, like a data connection in "sink" mode; "state" counts both.

Control port: one JSON object per line, one JSON answer per line:
  {"cmd": "state"}                         logins, packets, main connected, now
  {"cmd": "replies", "replies": [R...]}    replies for the next logins, in order;
      R: {"id": n (optional), "status": 200|301|302|401|403|502|"silent"|"raw"|"reset" (RST),
          "location": url, "ip4": a, "ip6": a, "time": text, "raw": text,
          "body": text, "packet": [cmd, hex] (in the reply's segment),
          "split": [offsets] | "bytes", "hold": true (answer on "release")}
  {"cmd": "send", "id": n, "command": c, "hex": payload, "length": announced,
      "split": [...] | "bytes"}           a packet on connection id n (0: main)
  {"cmd": "drop", "id": n}                 close connection id n
  {"cmd": "ping_answer", "on": bool}
  {"cmd": "data_mode", "mode": "packets"|"close"|"sink"}   (sink: read to the end)
  {"cmd": "open", "count": n, "value": v}  n requests for data connections (104)
  {"cmd": "raw104", "hex": payload-after-id-and-value | null, "value": v,
      "target": hex | null}               how the raw port asks and what it sends first
  {"cmd": "release", "id": n}              send the held reply of connection id n
  {"cmd": "clear"}                         forget recorded logins and packets
"""
import argparse
import asyncio
import base64
import json
import socket
import ssl
import struct
import time


class Relay:
    def __init__(self, args):
        self.args = args
        self.logins = []          # {"id", "head", "ok", "at": monotonic seconds}
        self.packets = []         # {"id", "command", "hex"}
        self.replies = []
        self.conns = {}           # id -> writer (logged in)
        self.ping_answer = True
        self.data_mode = "packets"
        self.raw104 = {"hex": None, "value": 1, "target": None}
        self.next_id = 1000
        self.waiting = {}         # id -> future(reader, writer)
        self.sunk = 0             # bytes read by sinks
        self.sinks_done = 0       # sinks that saw the end
        self.held = {}            # id -> event releasing a held login reply

    # ---------------------------------------------------------------- writes
    async def write(self, writer, data, split=None):
        if split == "bytes":
            pieces = [data[i:i + 1] for i in range(len(data))]
        elif split:
            cuts = [0] + [c for c in split if 0 < c < len(data)] + [len(data)]
            pieces = [data[a:b] for a, b in zip(cuts, cuts[1:])]
        else:
            pieces = [data]
        for i, p in enumerate(pieces):
            writer.write(p)
            await writer.drain()
            if i + 1 < len(pieces):
                await asyncio.sleep(0.01)

    @staticmethod
    def packet(command, payload, length=None):
        return struct.pack("<II", command, len(payload) if length is None else length) + payload

    # ---------------------------------------------------------------- login
    def take_reply(self, cid):
        for i, r in enumerate(self.replies):
            if r.get("id", cid) == cid:
                return self.replies.pop(i)
        return {"status": 200}

    def check_login(self, head):
        lines = head.split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) != 3 or parts[0] != "CONNECT" or parts[2] != "HTTP/1.1":
            return None, "bad request line"
        path = parts[1].split("?")[0].split("/")
        prefix = "/proxy/1/server/%d/" % self.args.uin
        if not parts[1].startswith(prefix) or len(path) != 6:
            return None, "bad target " + parts[1]
        try:
            cid = int(path[5])
        except ValueError:
            return None, "bad id"
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                headers[k.strip()] = v.strip()
        if ":" not in headers.get("Host", ""):
            return cid, "no host"
        want = base64.b64encode(("%d:%s" % (self.args.uin, self.args.password)).encode()).decode()
        if headers.get("Authorization") != "Basic " + want:
            return cid, "bad credentials"
        return cid, None

    def reply_bytes(self, r):
        status = r.get("status", 200)
        if status == "raw":
            return r["raw"].encode("latin-1")
        phrases = {200: "OK", 301: "Moved Permanently", 302: "Found", 401: "Unauthorized",
                   403: "Forbidden", 409: "Conflict", 502: "Bad Gateway"}
        head = "HTTP/1.1 %d %s\r\nCache-Control: no-cache\r\nX-UIN: %d\r\n" % (
            status, phrases.get(status, "Other"), self.args.uin)
        head += "X-Proxy-Time: %s\r\n" % r.get("time", str(int(time.time() * 1000)))
        if "location" in r:
            head += "Location: %s\r\n" % r["location"]
        if "ip4" in r:
            head += "X-Server-IP: %s\r\n" % r["ip4"]
        if "ip6" in r:
            head += "X-Server-IPv6: %s\r\n" % r["ip6"]
        body = r.get("body", "")
        if body:
            head += "Content-Length: %d\r\n" % len(body)
        out = (head + "\r\n" + body).encode()
        if "packet" in r:
            out += self.packet(r["packet"][0], bytes.fromhex(r["packet"][1]))
        return out

    async def serve_relay(self, reader, writer):
        sock = writer.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        cid = None
        try:
            head = await reader.readuntil(b"\r\n\r\n")
            text = head.decode("latin-1")
            cid, problem = self.check_login(text)
            self.logins.append({"id": cid, "head": text, "ok": problem is None, "problem": problem,
                                "at": time.monotonic()})
            if problem is not None:
                await self.write(writer, self.reply_bytes({"status": 401}))
                return
            r = self.take_reply(cid)
            if r.get("hold"):
                self.held[cid] = asyncio.Event()
                await self.held[cid].wait()
            if r.get("status") == "reset":
                if sock is not None:  # no lingering: the close is a reset
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                writer.transport.abort()
                return
            if r.get("status") == "silent":
                while await reader.read(65536):
                    pass
                return
            await self.write(writer, self.reply_bytes(r), r.get("split"))
            if r.get("status", 200) != 200:
                return
            if cid in self.conns:
                self.conns[cid].close()
            self.conns[cid] = writer
            if cid in self.waiting and not self.waiting[cid].done():
                self.waiting[cid].set_result((reader, writer))
                await self.waiting[cid]  # the raw bridge owns it now
                await asyncio.Event().wait()
            if cid != 0 and self.data_mode == "close":
                return
            if cid != 0 and self.data_mode == "sink":
                await self.sink(reader)
                return
            while True:
                hdr = await reader.readexactly(8)
                command, length = struct.unpack("<II", hdr)
                payload = await reader.readexactly(length)
                self.packets.append({"id": cid, "command": command, "hex": payload.hex()})
                if cid == 0 and command == 105 and self.ping_answer:
                    writer.write(self.packet(105, struct.pack("<q", int(time.time() * 1000))))
                    await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError, asyncio.LimitOverrunError,
                asyncio.CancelledError, OSError):
            pass
        finally:
            if cid is not None and self.conns.get(cid) is writer:
                del self.conns[cid]
            try:
                writer.close()
            except Exception:
                pass

    async def sink(self, reader):
        try:
            while True:
                data = await reader.read(262144)
                if not data:
                    break
                self.sunk += len(data)
        finally:
            self.sinks_done += 1

    async def serve_sink(self, reader, writer):
        try:
            await self.sink(reader)
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        finally:
            writer.close()

    # ---------------------------------------------------------------- raw
    async def serve_raw(self, reader, writer):
        self.next_id += 1
        cid = self.next_id
        fut = asyncio.get_running_loop().create_future()
        self.waiting[cid] = fut
        try:
            main = self.conns.get(0)
            if main is None:
                return
            payload = struct.pack("<II", cid, self.raw104["value"])
            if self.raw104["hex"] is not None:
                payload += bytes.fromhex(self.raw104["hex"])
            main.write(self.packet(104, payload))
            await main.drain()
            rreader, rwriter = await asyncio.wait_for(fut, 30)
            if self.raw104["target"] is not None:
                rwriter.write(self.packet(1, bytes.fromhex(self.raw104["target"])))
            await asyncio.gather(self.pump(reader, rwriter), self.pump(rreader, writer))
        except (asyncio.TimeoutError, ConnectionError, OSError):
            pass
        finally:
            self.waiting.pop(cid, None)
            writer.close()

    async def pump(self, reader, writer):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                writer.write(data)
                await writer.drain()
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        finally:
            try:
                writer.close()
            except Exception:
                pass

    # ---------------------------------------------------------------- control
    async def serve_control(self, reader, writer):
        while True:
            line = await reader.readline()
            if not line:
                break
            try:
                answer = await self.command(json.loads(line))
            except Exception as e:  # the test sees what went wrong
                answer = {"error": repr(e)}
            writer.write((json.dumps(answer) + "\n").encode())
            await writer.drain()
        writer.close()

    async def command(self, c):
        cmd = c["cmd"]
        if cmd == "state":
            return {"logins": self.logins, "packets": self.packets, "main": 0 in self.conns,
                    "connections": sorted(self.conns.keys()), "sunk": self.sunk, "sinks_done": self.sinks_done,
                    "now": time.monotonic()}
        if cmd == "replies":
            self.replies.extend(c["replies"])
        elif cmd == "send":
            w = self.conns.get(c.get("id", 0))
            if w is None:
                return {"error": "no connection %d" % c.get("id", 0)}
            await self.write(w, self.packet(c["command"], bytes.fromhex(c.get("hex", "")), c.get("length")),
                             c.get("split"))
        elif cmd == "drop":
            w = self.conns.pop(c.get("id", 0), None)
            if w is not None:
                w.transport.abort()
        elif cmd == "ping_answer":
            self.ping_answer = c["on"]
        elif cmd == "data_mode":
            self.data_mode = c["mode"]
        elif cmd == "raw104":
            self.raw104 = {"hex": c.get("hex"), "value": c.get("value", 1), "target": c.get("target")}
        elif cmd == "open":
            main = self.conns.get(0)
            if main is None:
                return {"error": "no main connection"}
            for _ in range(c["count"]):
                self.next_id += 1
                main.write(self.packet(104, struct.pack("<II", self.next_id, c.get("value", 1))))
            await main.drain()
        elif cmd == "release":
            if c["id"] not in self.held:
                return {"error": "no held reply for %d" % c["id"]}
            self.held.pop(c["id"]).set()
        elif cmd == "clear":
            self.logins, self.packets = [], []
            self.sunk = self.sinks_done = 0
        else:
            return {"error": "unknown command " + cmd}
        return {"ok": True}


async def main():
    p = argparse.ArgumentParser()
    for name in ("port", "control-port", "raw-port", "uin"):
        p.add_argument("--" + name, type=int, required=True)
    for name in ("cert", "key", "password"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--sink-port", type=int, default=0)
    args = p.parse_args()
    relay = Relay(args)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    servers = [await asyncio.start_server(relay.serve_relay, args.host, args.port, ssl=context),
               await asyncio.start_server(relay.serve_control, "127.0.0.1", args.control_port, limit=64 << 20),
               await asyncio.start_server(relay.serve_raw, "127.0.0.1", args.raw_port)]
    if args.sink_port:
        servers.append(await asyncio.start_server(relay.serve_sink, "127.0.0.1", args.sink_port, ssl=context))
    print("relay mock ready", flush=True)
    await asyncio.gather(*(s.serve_forever() for s in servers))


if __name__ == "__main__":
    asyncio.run(main())
