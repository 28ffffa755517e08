#!/usr/bin/env python3
"""A TCP (or TLS) peer that plays a script on every connection it accepts.

Usage: tcp_script_peer.py PORT SCRIPT_JSON [--cert C --key K] [--tls 1.2|1.3] [--host H]

The script is a list of steps, run in order for each connection:
  {"send": "text"}           write the text (UTF-8) as one write (one TLS record)
  {"send_hex": "00ff"}       write the bytes
  {"send_repeat": [byte, n]} write n copies of the byte
  {"pause": 0.05}            let the previous write leave as its own segment
                             (or, longer, stop reading for that long)
  {"expect": n}              read exactly n bytes (the connection ends if they do not come)
  {"echo_all": true}         echo everything until the client closes
  {"sink_report": n}         read n bytes, then write "<n> <sha256 hex>\\n"
  {"close": true}            close the connection
  {"reset": true}            close with a TCP reset (SO_LINGER 0)
  {"hold": true}             keep the connection open until the client closes
A connection that ends early only ends its own run. Prints "listening" once
its port is bound: a port someone else holds makes it exit instead.
"""
import asyncio
import hashlib
import json
import socket
import ssl
import struct
import sys


def parse_args(argv):
    port, script = int(argv[1]), json.loads(argv[2])
    opts = {"cert": None, "key": None, "tls": None, "host": "127.0.0.1"}
    i = 3
    while i < len(argv):
        opts[argv[i].lstrip("-")] = argv[i + 1]
        i += 2
    return port, script, opts


async def run(reader, writer, script):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass
    try:
        for step in script:
            if "send" in step:
                writer.write(step["send"].encode())
                await writer.drain()
            elif "send_hex" in step:
                writer.write(bytes.fromhex(step["send_hex"]))
                await writer.drain()
            elif "send_repeat" in step:
                b, n = step["send_repeat"]
                writer.write(bytes([b]) * n)
                await writer.drain()
            elif "pause" in step:
                await asyncio.sleep(step["pause"])
            elif "expect" in step:
                await reader.readexactly(step["expect"])
            elif "echo_all" in step:
                while True:
                    data = await reader.read(65536)
                    if not data:
                        break
                    writer.write(data)
                    await writer.drain()
            elif "sink_report" in step:
                data = await reader.readexactly(step["sink_report"])
                writer.write(("%d %s\n" % (len(data), hashlib.sha256(data).hexdigest())).encode())
                await writer.drain()
            elif "reset" in step:
                if sock is not None:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                writer.transport.abort()
                return
            elif "close" in step:
                break
            elif "hold" in step:
                while await reader.read(65536):
                    pass
    except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def main():
    port, script, opts = parse_args(sys.argv)
    context = None
    if opts["cert"]:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(opts["cert"], opts["key"])
        if opts["tls"] == "1.2":
            context.maximum_version = ssl.TLSVersion.TLSv1_2
        elif opts["tls"] == "1.3":
            context.minimum_version = ssl.TLSVersion.TLSv1_3
    server = await asyncio.start_server(lambda r, w: run(r, w, script), opts["host"], port, ssl=context)
    print("listening", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
