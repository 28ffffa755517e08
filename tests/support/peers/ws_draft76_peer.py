#!/usr/bin/env python3
"""A draft-76 WebSocket server (hixie-76) for client tests, from the draft.

Usage: ws_draft76_peer.py PORT MODE [SPLIT]

It checks the client's handshake as the draft says (both keys: digits a
multiple of the spaces, the 8 key bytes), answers 101 with the 16-byte
answer, then echoes every text frame. MODE changes what it does:
  echo      the above
  split     as echo, but every write (reply head, answer, frames) leaves in
            two parts cut at offset SPLIT (clamped to the data); a request
            path "/split/N" chooses N for that connection
  coalesce  reply head, answer and one frame "hello" (Base64) in one write
  wrong     a wrong 16-byte answer
  status403 "HTTP/1.1 403 Forbidden" and close
  garbage   a reply that is no HTTP head
  close     close right after reading the request
  oversize  a reply head of 5 MiB of header lines
  noend     after the handshake, 100 KB of a frame that never ends, then hold
  binary    after the handshake, a length-prefixed frame 0x80 0x03 "abc"
  closing   after the handshake, the closing frame 0xFF 0x00
"""
import asyncio
import base64
import hashlib
import struct
import sys


def key_number(key):
    digits = int("".join(c for c in key if c.isdigit()) or "0")
    spaces = key.count(" ")
    if spaces == 0 or digits % spaces:
        raise ValueError("bad key")
    return digits // spaces


def answer(key1, key2, key3):
    return hashlib.md5(struct.pack(">II", key_number(key1), key_number(key2)) + key3).digest()


async def write(writer, data, split):
    if split is None:
        writer.write(data)
        await writer.drain()
        return
    cut = max(0, min(split, len(data)))
    for part in (data[:cut], data[cut:]):
        if part:
            writer.write(part)
            await writer.drain()
            await asyncio.sleep(0.02)


async def session(reader, writer, mode, split):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
        if mode == "close":
            return
        lines = head.decode("latin-1").split("\r\n")
        target = lines[0].split(" ")[1] if " " in lines[0] else "/"
        if target.startswith("/split/"):
            split = int(target[len("/split/"):])
        fields = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                fields[k.strip().lower()] = v.lstrip(" ")
        key3 = await reader.readexactly(8)
        if mode == "status403":
            writer.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            await writer.drain()
            return
        if mode == "garbage":
            writer.write(b"garbage\r\n\r\n" + b"x" * 16)
            await writer.drain()
            return
        if mode == "oversize":
            writer.write(b"HTTP/1.1 101 WebSocket Protocol Handshake\r\n")
            line = b"X-Filler: " + b"a" * 1000 + b"\r\n"
            for _ in range(5 * 1024):
                writer.write(line)
                await writer.drain()
            return
        reply = ("HTTP/1.1 101 WebSocket Protocol Handshake\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Origin: %s\r\nSec-WebSocket-Location: ws://%s%s\r\n\r\n" %
                 (fields.get("origin", ""), fields.get("host", ""), lines[0].split(" ")[1])).encode()
        ans = answer(fields["sec-websocket-key1"], fields["sec-websocket-key2"], key3)
        if mode == "wrong":
            ans = bytes(16)
        if mode == "coalesce":
            await write(writer, reply + ans + b"\x00" + base64.b64encode(b"hello") + b"\xff", None)
        else:
            await write(writer, reply, split if mode == "split" else None)
            await write(writer, ans, split if mode == "split" else None)
        if mode == "noend":
            writer.write(b"\x00" + b"A" * 100000)
            await writer.drain()
        elif mode == "binary":
            writer.write(b"\x80\x03abc")
            await writer.drain()
        elif mode == "closing":
            writer.write(b"\xff\x00")
            await writer.drain()
        while True:
            if await reader.read(1) != b"\x00":
                return
            frame = await reader.readuntil(b"\xff")
            await write(writer, b"\x00" + frame, split if mode == "split" else None)
    except (asyncio.IncompleteReadError, ConnectionError, ValueError, KeyError, asyncio.LimitOverrunError):
        pass
    finally:
        writer.close()


async def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    split = int(sys.argv[3]) if len(sys.argv) > 3 else None
    server = await asyncio.start_server(lambda r, w: session(r, w, mode, split), "127.0.0.1", port)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
