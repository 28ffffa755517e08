#!/usr/bin/env python3
"""Peers of the relay server (koravel-relay, CProxyServer): a camera server
and a client, each logging in with the cloud link's CONNECT line.

server: logs in its control connection, pings, answers each command 104 by
  opening the data connection it names (all of them, none, every other one,
  late, or twice), checks the placeholder session login on each and answers
  it with {3, 8, 1, id}; then counts keep-alives {6, 0} until a client's
  start packet {0x7e57, 0} turns the connection into a raw byte stream:
  "echo" sends every byte back, "source N" writes N bytes of a fixed pattern.
client: logs in for the server's UIN, reads the {3, 8, 1, n} answer and
  sends the start packet; then "echo N" writes N pattern bytes and reads the
  echo, "read N" reads N bytes (--slow: after waiting for a file to appear),
  "close" closes at once, "packets N" sends N packets to a packet echo,
  "socat" hands the logged-in connection to socat (FD: address) with the
  other address --socat, which then carries the bytes; with --socat-out the
  bytes going out come from that address through a socat of their own, and
  --socat only takes what comes in.
  Prints the sha256 of what went each way.
flood: --clients logins with --password at once, each opening its
  connection from the next address of --from ("127.0.0.2-127.0.0.9") and
  logging in again as soon as it is answered, until the peer is stopped.
  With --uins N the clients' logins are spread over N accounts, --uin and
  the N - 1 after it, client i logging in for the (i mod N)-th of them.
  At most CONNECTING of them are between their connect and their login's
  sending at a time; the others wait for their turn in order. Prints
  "SENT n" every second until FLOODING, once every client has sent its
  first login, then a count of the answers (by status) every second.
slowed: from one address (--from), --failures wrong logins (--password)
  one after another, each answered before the next, which slows the
  address down; then the address's queue is filled with wrong logins sent
  at once on connections opened beforehand (one more than the queue
  holds, so that one is refused at once), and the right password (--right)
  logs in. It tries again as its Retry-After says until it gets another
  answer. Prints "FAILED n status", "FULL status", and "RIGHT status
  retry-after" for each try of the right one. With --good-from the right
  password first logs in twice from that address ("GOOD status" each: the
  second is one the relay remembers); with --compare N, once the queue is
  full, N pairs of a wrong and the right login go out one after another
  instead of the retries, each timed from its sending to its answer:
  "PAIR i wrong-status wrong-retry-after wrong-ms right-status
  right-retry-after right-ms".
guesser: from one address (--from), --rounds times: the right password
  (--right) of an account of its own (--own-uin) logs in, then a wrong one
  (--password) for --uin, each on a connection of its own: "OWN i status
  ms at" and "GUESS i status ms at", with the milliseconds from its sending
  to its answer and from the peer's start to its answer.
idle: --clients connections from the addresses of --from that send
  nothing; each one the relay closes is opened again (a pause of 50 ms
  first). Prints HOLDING and how many are open every second.

--from gives the address (or range) a peer's connections leave from, or
"new": each connection from an address none came from before (127.1.0.1,
127.1.0.2, ...); the control login prints its status and how long it took,
in seconds: from the connect and from the login's sending, the TCP
connect's and the TLS handshake's parts, and how long the peer, and the
relay's thread that waited longest (--relay-pid), waited for a core.

Every event is a line on stdout; the test reads the log.
"""
import argparse
import asyncio
import base64
import hashlib
import os
import resource
import socket
import ssl
import struct
import subprocess
import sys
import time

START = 0x7E57


def say(*words):
    # One write for the whole line: unbuffered (PYTHONUNBUFFERED), print()
    # writes each word apart, and a test that reads the log between them
    # would take "READY" for the whole line.
    sys.stdout.write(" ".join(str(w) for w in words) + "\n")
    sys.stdout.flush()


def run_queue_waits(pid=None):
    """The seconds each thread of the process (this thread without one)
    has waited for a core while it could run, by thread id."""
    paths = {"self": "/proc/thread-self/schedstat"} if pid is None else {
        t: "/proc/%d/task/%s/schedstat" % (pid, t) for t in os.listdir("/proc/%d/task" % pid)}
    waits = {}
    for thread, path in paths.items():
        try:
            with open(path) as f:
                waits[thread] = int(f.read().split()[1]) / 1e9
        except (OSError, IndexError, ValueError):
            pass  # a thread that ended meanwhile
    return waits


def longest_wait(before, after):
    """Of the threads in both samples, the longest wait for a core between them."""
    return max([after[t] - before[t] for t in after if t in before] or [0.0])


def login_text(kind, uin, password, cid=None, host="localhost"):
    target = "/proxy/1/%s/%d" % (kind, uin)
    if cid is not None:
        target += "/%d" % cid
    auth = base64.b64encode(("%d:%s" % (uin, password)).encode()).decode()
    return ("CONNECT %s HTTP/1.1\r\nHost: %s\r\nAuthorization: Basic %s\r\n\r\n" % (target, host, auth)).encode()


def client_context(ca):
    """The TLS context of a peer that trusts the relay's CA (no hostname
    check: the tests reach the relay by address); None for plain TCP."""
    if not ca:
        return None
    ctx = ssl.create_default_context(cafile=ca)
    ctx.check_hostname = False
    return ctx


def pattern(n, seed=7):
    block = hashlib.sha256(str(seed).encode()).digest() * 2048  # 64 KiB
    whole, rest = divmod(n, len(block))
    for _ in range(whole):
        yield block
    if rest:
        yield block[:rest]


def status_of(head):
    return head.split(b" ", 2)[1].decode()


def retry_after(head):
    """The Retry-After of an answer's head, "-" without one."""
    for line in head.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"retry-after":
            return value.strip().decode()
    return "-"


def addresses(text):
    """The addresses of "a.b.c.d" or "a.b.c.d-a.b.c.e" (the last part counts)."""
    first, _, last = text.partition("-")
    if not last:
        return [first]
    base = first.rsplit(".", 1)[0]
    return ["%s.%d" % (base, n) for n in range(int(first.rsplit(".", 1)[1]), int(last.rsplit(".", 1)[1]) + 1)]


class Link:
    # Crowd handshakes under way at once. All the crowd's handshakes share
    # this one thread; started together on a starved machine, every one of
    # them ended later than the relay waits for a login (5 s), and so did
    # the handshakes of the server's data connections queued behind them:
    # the relay closed them all. A few at a time, each is done in a moment,
    # and the relay is sent as many logins.
    CONNECTING = 16

    def __init__(self, args):
        self.args = args
        self.sources = None if args.source_address == "new" else addresses(args.source_address)
        self.next_source = 0

    def source(self):
        n = self.next_source
        self.next_source += 1
        if self.sources is None:
            n += 1
            return "127.%d.%d.%d" % (1 + n // 65536 % 254, n // 256 % 256, n % 256)
        return self.sources[n % len(self.sources)]

    async def connect(self):
        # The TCP connect and the TLS handshake apart, so that each is timed.
        loop = asyncio.get_running_loop()
        sock = socket.socket()
        try:
            sock.setblocking(False)
            sock.bind((self.source(), 0))
            await loop.sock_connect(sock, ("127.0.0.1", self.args.port))
        except BaseException:
            sock.close()
            raise
        self.tcp_connected = time.monotonic()
        ctx = client_context(self.args.ca)
        return await asyncio.open_connection(sock=sock, ssl=ctx, server_hostname="" if ctx else None)

    async def open(self, kind, cid=None, uin=None):
        reader, writer, head = await self.open_head(kind, cid, uin)
        return reader, writer, status_of(head)

    async def open_head(self, kind, cid=None, uin=None, gate=None):
        """Connects (its handshake one of the gate's when given) and logs in;
        the answer's head."""
        if gate is None:
            reader, writer = await self.connect()
        else:
            async with gate:
                reader, writer = await self.connect()
        self.connected = time.monotonic()  # TLS handshake done, login not yet sent
        password = self.args.client_password if kind == "client" and self.args.client_password else self.args.password
        writer.write(login_text(kind, self.args.uin if uin is None else uin, password, cid,
                                "localhost:%d" % self.args.port))
        await writer.drain()
        return reader, writer, await reader.readuntil(b"\r\n\r\n")

    @staticmethod
    async def packet(reader):
        command, length = struct.unpack("<II", await reader.readexactly(8))
        return command, await reader.readexactly(length)


class Server(Link):
    def __init__(self, args):
        super().__init__(args)
        self.requests = 0
        self.tasks = set()

    async def run(self):
        relay = self.args.relay_pid or None
        start, waited = time.monotonic(), run_queue_waits()
        relay_waited = run_queue_waits(relay) if relay else {}
        reader, writer, status = await self.open("server", 0)
        # From the connect and from the login's sending, to the answer; then
        # the TCP connect's and the TLS handshake's parts of it, and how long
        # this peer and the relay's thread that waited longest (with
        # --relay-pid) waited for a core meanwhile.
        now = time.monotonic()
        say("CTL", status, "%.3f" % (now - start), "%.3f" % (now - self.connected),
            "%.3f" % (self.tcp_connected - start), "%.3f" % (self.connected - self.tcp_connected),
            "%.3f" % longest_wait(waited, run_queue_waits()),
            "%.3f" % (longest_wait(relay_waited, run_queue_waits(relay)) if relay else 0))
        if status != "200":
            return 1
        if self.args.json_size:
            # A 1001 of exactly that many bytes, ended by its only zero byte
            # (none with --json-unended).
            n = self.args.json_size
            text = b'{"x":"' + b"a" * max(0, n - 9) + b'"}'
            text = text[: n - 1] + (b"b" if self.args.json_unended else b"\0")
            writer.write(struct.pack("<II", 1001, len(text)) + text)
            await writer.drain()
        for item in self.args.send:
            # COMMAND:HEX, one raw packet each, in order.
            command, _, payload = item.partition(":")
            body = bytes.fromhex(payload)
            writer.write(struct.pack("<II", int(command), len(body)) + body)
        await writer.drain()
        ping = asyncio.ensure_future(self.ping(writer))
        self.tasks.add(ping)
        try:
            while True:
                command, payload = await self.packet(reader)
                if command == 105:
                    say("PING", struct.unpack("<q", payload)[0] if len(payload) >= 8 else "short")
                elif command == 104:
                    self.request(payload)
                else:
                    say("CMD", command, len(payload))
        except (asyncio.IncompleteReadError, ConnectionError):
            say("CTL closed")
        finally:
            ping.cancel()
        return 0

    async def ping(self, writer):
        while True:
            writer.write(struct.pack("<IIq", 105, 8, 0))
            await writer.drain()
            await asyncio.sleep(self.args.ping)

    def request(self, payload):
        cid, value = struct.unpack("<II", payload[:8])
        host, rest = payload[8:].split(b"\0", 1)
        port = struct.unpack("<I", rest[:4])[0]
        ip = rest[4:].split(b"\0", 1)[0]
        n = self.requests
        self.requests += 1
        say("REQ", cid, value, host.decode(), port, ip.decode())
        answer = self.args.answer
        if answer == "none" or (answer == "some" and n % 2 == 1) or (answer == "first" and n > 0):
            return
        delay = self.args.late if answer == "late" else 0
        times = 2 if answer == "twice" else 1
        for _ in range(times):
            t = asyncio.ensure_future(self.data(cid, delay))
            self.tasks.add(t)
            t.add_done_callback(self.tasks.discard)

    async def data(self, cid, delay):
        await asyncio.sleep(delay)
        try:
            reader, writer, status = await self.open("server", cid)
        except (ConnectionError, asyncio.IncompleteReadError):
            say("DATA", cid, "refused")
            return
        say("DATA", cid, status)
        if status != "200":
            return
        try:
            command, payload = await self.packet(reader)
            user, _, pw = self.args.placeholder.partition(":")
            ok = command == 3 and payload == (user + "\0" + pw + "\0").encode()
            say("PLACEHOLDER", cid, "ok" if ok else "bad %d %r" % (command, payload))
            writer.write(struct.pack("<IIII", 3, 8, 1, cid))
            await writer.drain()
            while True:
                command, payload = await self.packet(reader)
                if command == 6 and not payload:
                    say("KEEPALIVE", cid)
                elif command == START:
                    break
                else:
                    say("DATA", cid, "unexpected", command)
                    writer.close()
                    return
            say("PAIRED", cid)
            if self.args.mode == "echo":
                while True:
                    chunk = await reader.read(65536)
                    if not chunk:
                        break
                    writer.write(chunk)
                    await writer.drain()
            else:
                written = 0
                for block in pattern(self.args.source):
                    writer.write(block)
                    await writer.drain()
                    written += len(block)
                say("WROTE", cid, written)
                await reader.read(1)
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        say("DATA", cid, "closed")
        writer.close()


class Client(Link):
    async def run(self):
        reader, writer, head = await self.open_head("client")
        status = status_of(head)
        # A client told to come back says when.
        say("CLIENT", status, *([retry_after(head)] if status == "429" else []))
        if status != "200":
            return 0
        command, payload = await self.packet(reader)
        say("ANSWER", command, *struct.unpack("<II", payload) if len(payload) == 8 else [payload])
        writer.write(struct.pack("<II", START, 0))
        await writer.drain()
        what, n = self.args.what, self.args.bytes
        if what == "packets":
            # A packet-speaking peer (the cloud link's echo): n packets there
            # and back.
            command, _ = await self.packet(reader)
            good = 0
            if command != START:
                n = 0
            for i in range(n):
                body = bytes((i + k) % 251 for k in range(1000 + i))
                writer.write(struct.pack("<II", 77, len(body)) + body)
                await writer.drain()
                command, payload = await self.packet(reader)
                good += command == 77 and payload == body
            say("PACKETS", n, "ok" if good == n else "bad %d" % good)
            writer.close()
            return 0
        if what == "socat":
            # socat carries the data from here: the connection is its FD
            # address; this process becomes socat, whose status it ends with.
            writer.transport.pause_reading()
            fd = os.dup(writer.get_extra_info("socket").fileno())
            os.set_inheritable(fd, True)
            os.set_blocking(fd, True)
            say("SOCAT", fd)
            if not self.args.socat_out:
                os.execvp("socat", ["socat", "FD:%d" % fd, self.args.socat])
            # One socat a direction. A single socat stops reading while a
            # write of its blocks: when the far end echoes, it stops reading
            # in turn until its echo is read, and the two wait on each other
            # for good. The status is that of the one that reads; the one
            # that writes is stopped once all has come in.
            out = subprocess.Popen(["socat", "-u", self.args.socat_out, "FD:%d" % fd], pass_fds=(fd,))
            status = subprocess.call(["socat", "-u", "FD:%d" % fd, self.args.socat], pass_fds=(fd,))
            out.terminate()
            out.wait()
            say("SOCAT", "done", status)
            return status
        if what == "close":
            writer.close()
            return 0
        if what == "hold":
            await reader.read(1)
            say("CLIENT closed")
            return 0
        if what == "read":
            if self.args.slow:
                while not os.path.exists(self.args.slow):
                    await asyncio.sleep(0.05)
            got = hashlib.sha256()
            left = n
            while left:
                chunk = await reader.read(min(left, 65536))
                if not chunk:
                    break
                got.update(chunk)
                left -= len(chunk)
            sent = hashlib.sha256()
            for block in pattern(n):
                sent.update(block)
            say("READ", n - left, got.hexdigest(), sent.hexdigest())
            return 0
        sent, got = hashlib.sha256(), hashlib.sha256()

        async def send():
            for block in pattern(n, seed=11):
                sent.update(block)
                writer.write(block)
                await writer.drain()

        sender = asyncio.ensure_future(send())
        left = n
        while left:
            chunk = await reader.read(65536)
            if not chunk:
                break
            got.update(chunk)
            left -= len(chunk)
        await sender
        say("ECHO", n - left, sent.hexdigest(), got.hexdigest())
        writer.close()
        return 0


class Bench(Link):
    """Traffic for a proxy under measurement: pairs of endpoints that each
    write --bytes (paced at --rate bytes a second when given) and read as
    much. Through the relay ("relay") the server end logs in and answers the
    relay's requests; through a plain TCP proxy ("tcp") the server ends are
    accepted on --backend-port. Prints READY once every pair is connected,
    starts when the file --go appears, prints DONE and the seconds."""

    async def pump(self, reader, writer, n, rate):
        async def write():
            chunk = bytes(1 << 20) if not rate else bytes(max(1, int(rate / 10)))
            left, start, sent = n, time.monotonic(), 0
            while left:
                block = chunk[: min(len(chunk), left)]
                writer.write(block)
                await writer.drain()
                left -= len(block)
                sent += len(block)
                if rate:
                    ahead = sent / rate - (time.monotonic() - start)
                    if ahead > 0:
                        await asyncio.sleep(ahead)

        w = asyncio.ensure_future(write())
        left = n
        while left:
            got = await reader.read(1 << 20)
            if not got:
                raise ConnectionError("closed early")
            left -= len(got)
        await w

    def server_ctx(self):
        if not self.args.cert:
            return None
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.args.cert, self.args.key)
        return ctx

    async def hold_controls(self):
        # --controls N: N control connections of other controls (UINs from
        # 1000000000000, no pools), held open.
        held = []

        async def one(uin):
            reader, writer, status = await self.open("server", 0, uin)
            if status != "200":
                raise ConnectionError("control login: %s" % status)
            held.append((reader, writer))

        for first in range(0, self.args.controls, 200):
            last = min(self.args.controls, first + 200)
            await asyncio.gather(*(one(1000000000000 + i) for i in range(first, last)))
        say("READY", len(held))
        while True:
            await asyncio.sleep(3600)

    async def run(self):
        a = self.args
        if a.controls:
            return await self.hold_controls()
        ends = []  # (reader, writer) of both ends of every pair
        servers = asyncio.Queue()
        self.tasks = set()  # the loop keeps only weak references to tasks
        if a.via == "relay":
            self.control = await self.open("server", 0)
            self.pending = asyncio.Queue()
            self.keep(self.serve_control())
            self.keep(self.keep_pinging(self.control[1]))
        else:
            async def accepted(reader, writer):
                await servers.put((reader, writer))

            listener = await asyncio.start_server(accepted, "127.0.0.1", a.backend_port, ssl=self.server_ctx(),
                                                  backlog=4096)
        if a.via == "relay" and a.at_once:
            # Every client logs in at once, then each is matched with a
            # server end as the relay pairs them. Only their handshakes take
            # turns; the server's data connections never wait behind them.
            # A client the relay tells to come back does so when told, as
            # viewers' programs do.
            gate = asyncio.Semaphore(self.CONNECTING)
            self.told_to_wait = 0

            async def client():
                while True:
                    reader, writer, head = await self.open_head("client", gate=gate)
                    if status_of(head) != "429":
                        break
                    self.told_to_wait += 1
                    writer.close()
                    await asyncio.sleep(int(retry_after(head)))
                if status_of(head) != "200":
                    raise ConnectionError("client login: %s" % status_of(head))
                await self.packet(reader)
                writer.write(struct.pack("<II", START, 0))
                await writer.drain()
                return reader, writer
            results = await asyncio.gather(*(client() for _ in range(a.pairs)), return_exceptions=True)
            failed = [r for r in results if isinstance(r, BaseException)]
            if failed:
                say("ERROR clients", len(failed), "of", a.pairs, "not paired, the first:", repr(failed[0]))
                return 1
            for r in results:
                ends.append(r)
                ends.append(await servers_from_relay(self))
        for _ in range(0 if a.via == "relay" and a.at_once else a.pairs):
            if a.via == "relay":
                reader, writer, status = await self.open("client")
                if status != "200":
                    say("ERROR client", status)
                    return 1
                await self.packet(reader)
                writer.write(struct.pack("<II", START, 0))
                await writer.drain()
                ends.append((reader, writer))
                ends.append(await servers_from_relay(self))
            else:
                ends.append(await asyncio.open_connection("127.0.0.1", a.port, ssl=client_context(a.ca)))
                ends.append(await servers.get())
        say("READY", len(ends) // 2, "told to come back", getattr(self, "told_to_wait", 0))
        while not os.path.exists(a.go):
            await asyncio.sleep(0.01)
        start = time.monotonic()
        await asyncio.gather(*(self.pump(r, w, a.bytes, a.rate) for r, w in ends))
        say("DONE %.3f" % (time.monotonic() - start))
        return 0

    async def serve_control(self):
        reader = self.control[0]
        while True:
            command, payload = await self.packet(reader)
            if command == 104:
                cid = struct.unpack("<I", payload[:4])[0]
                self.keep(self.bench_data(cid))

    def keep(self, coroutine):
        task = asyncio.ensure_future(coroutine)
        self.tasks.add(task)
        task.add_done_callback(self.tasks.discard)

    async def keep_pinging(self, writer):
        while True:
            writer.write(struct.pack("<IIq", 105, 8, 0))
            await asyncio.sleep(5)

    async def bench_data(self, cid):
        reader, writer, status = await self.open("server", cid)
        if status != "200":
            return
        await self.packet(reader)  # the placeholder login
        writer.write(struct.pack("<IIII", 3, 8, 1, cid))
        await writer.drain()
        while True:
            command, _ = await self.packet(reader)
            if command == START:
                await self.pending.put((reader, writer))
                return


class Flood(Link):
    async def run(self):
        self.answers = {}
        self.sent = 0
        self.connecting = asyncio.Semaphore(self.CONNECTING)
        clients = [asyncio.ensure_future(self.client(self.args.uin + i % max(1, self.args.uins)))
                   for i in range(self.args.clients)]
        said = time.monotonic()
        while self.sent < self.args.clients:
            await asyncio.sleep(0.01)
            if time.monotonic() - said >= 1:
                said = time.monotonic()
                say("SENT", self.sent)
        say("FLOODING", self.args.clients)
        while True:
            await asyncio.sleep(1)
            say("ANSWERS", " ".join("%s=%d" % kv for kv in sorted(self.answers.items())))
        await asyncio.gather(*clients)

    async def client(self, uin):
        first = True
        while True:
            status = "closed"
            try:
                async with self.connecting:
                    reader, writer = await self.connect()
                    writer.write(login_text("server", uin, self.args.password, 0, "localhost:%d" % self.args.port))
                    await writer.drain()
                if first:
                    self.sent += 1
                    first = False
                head = await reader.readuntil(b"\r\n\r\n")
                status = status_of(head)
                writer.close()
            except (ConnectionError, asyncio.IncompleteReadError, ssl.SSLError, OSError):
                await asyncio.sleep(0.05)
            self.answers[status] = self.answers.get(status, 0) + 1


class Slowed(Link):
    async def login(self, conn, password, uin=None):
        reader, writer = conn
        writer.write(login_text("server", self.args.uin if uin is None else uin, password, 0,
                                "localhost:%d" % self.args.port))
        await writer.drain()
        head = await reader.readuntil(b"\r\n\r\n")
        return status_of(head), retry_after(head)

    async def run(self):
        a = self.args
        if a.good_from:
            for _ in range(2):
                conn = await asyncio.open_connection("127.0.0.1", a.port, ssl=client_context(a.ca),
                                                     local_addr=(a.good_from, 0))
                status, _ = await self.login(conn, a.right)
                say("GOOD", status)
                conn[1].close()
        for n in range(a.failures):
            if n == a.failures - 1:
                # Ready before the last failure is answered: what follows
                # it then is a few writes, well inside the next wait.
                held = [await self.connect() for _ in range(a.queue + 2 + 2 * a.compare)]
            status, _ = await self.login(await self.connect(), a.password)
            say("FAILED", n + 1, status)
        pairs = [(held.pop(), held.pop()) for _ in range(a.compare)]
        right = held.pop()
        tries = [asyncio.ensure_future(self.login(c, a.password)) for c in held]
        done, _ = await asyncio.wait(tries, return_when=asyncio.FIRST_COMPLETED)
        say("FULL", next(iter(done)).result()[0])
        if a.compare:
            for i, (wrong, good) in enumerate(pairs):
                words = []
                for conn, password in ((wrong, a.password), (good, a.right)):
                    sent = time.monotonic()
                    status, after = await self.login(conn, password)
                    words += [status, after, "%.1f" % ((time.monotonic() - sent) * 1000)]
                say("PAIR", i, *words)
            return 0
        while True:
            status, after = await self.login(right, a.right)
            right = None
            say("RIGHT", status, after)
            if status != "429":
                return 0
            await asyncio.sleep(int(after))
            right = await self.connect()


class Guesser(Slowed):
    async def run(self):
        a = self.args
        start = time.monotonic()
        for i in range(a.rounds):
            for word, uin, password in (("OWN", a.own_uin, a.right), ("GUESS", a.uin, a.password)):
                conn = await self.connect()
                sent = time.monotonic()
                status, _ = await self.login(conn, password, uin)
                now = time.monotonic()
                say(word, i, status, "%.0f" % ((now - sent) * 1000), "%.0f" % ((now - start) * 1000))
                conn[1].close()
        return 0


class Idle(Link):
    async def run(self):
        self.open_now = 0
        holders = [asyncio.ensure_future(self.hold()) for _ in range(self.args.clients)]
        while True:
            say("HOLDING", self.open_now)
            await asyncio.sleep(1)
        await asyncio.gather(*holders)

    async def hold(self):
        while True:
            try:
                # --tls: silent after the handshake, as a client that ended
                # it and then sends nothing.
                reader, writer = await asyncio.open_connection(
                    "127.0.0.1", self.args.port, local_addr=(self.source(), 0),
                    ssl=client_context(self.args.ca) if self.args.tls else None)
                self.open_now += 1
                await reader.read(1)
                self.open_now -= 1
                writer.close()
            except OSError:
                pass
            await asyncio.sleep(0.05)


class SlowHead(Link):
    """A server's control login that takes its time: its TLS handshake's
    first flight in --pieces parts over --handshake-s seconds, then its
    login head in as many TLS records over --head-s seconds. Prints SLOW,
    the answer's status (or "closed") and the seconds each part took."""

    async def run(self):
        a = self.args
        loop = asyncio.get_running_loop()
        sock = socket.socket()
        sock.setblocking(False)
        sock.bind((self.source(), 0))
        # The context and the hello are made before the connect: at a full
        # relay a connection that has sent nothing yet may be closed for a
        # newcomer, and on busy cores making them took the peer tens of ms
        # after its connect, in which it was silent.
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = client_context(a.ca).wrap_bio(incoming, outgoing, server_hostname="localhost")
        try:
            tls.do_handshake()
        except ssl.SSLWantReadError:
            pass
        hello = outgoing.read()
        await loop.sock_connect(sock, ("127.0.0.1", a.port))
        pieces = max(1, a.pieces)

        async def receive():
            data = await loop.sock_recv(sock, 65536)
            if not data:
                raise ConnectionError("closed")
            incoming.write(data)

        start = time.monotonic()
        shaken = head = None
        status = "closed"
        try:
            size = -(-len(hello) // pieces)
            for i in range(0, len(hello), size):
                await loop.sock_sendall(sock, hello[i:i + size])
                await asyncio.sleep(a.handshake_s / pieces)
            await receive()
            while True:
                try:
                    tls.do_handshake()
                    break
                except ssl.SSLWantReadError:
                    out = outgoing.read()
                    if out:
                        await loop.sock_sendall(sock, out)
                    await receive()
            out = outgoing.read()
            if out:
                await loop.sock_sendall(sock, out)
            shaken = time.monotonic()
            text = login_text("server", a.uin, a.password, 0, "localhost:%d" % a.port)
            size = -(-len(text) // pieces)
            for i in range(0, len(text), size):
                tls.write(text[i:i + size])
                await loop.sock_sendall(sock, outgoing.read())
                await asyncio.sleep(a.head_s / pieces)
            head = time.monotonic()
            answer = b""
            while b"\r\n\r\n" not in answer:
                try:
                    answer += tls.read(65536)
                except ssl.SSLWantReadError:
                    await receive()
            status = answer.split(b" ", 2)[1].decode()
        except (ConnectionError, OSError, ssl.SSLError):
            pass
        say("SLOW", status, "%.3f" % ((shaken or time.monotonic()) - start),
            "%.3f" % ((head or time.monotonic()) - (shaken or start)))
        sock.close()
        return 0


async def servers_from_relay(bench):
    return await bench.pending.get()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("role", choices=["server", "client", "bench", "flood", "slowed", "guesser", "idle", "slowhead"])
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--relay-pid", type=int, default=0, help="the relay's process, for its waits for a core (server)")
    p.add_argument("--uin", type=int, required=True)
    p.add_argument("--password", default="pw")
    p.add_argument("--ca", default="")
    p.add_argument("--ping", type=float, default=1.0)
    p.add_argument("--answer", default="all", choices=["all", "none", "some", "first", "late", "twice"])
    p.add_argument("--late", type=float, default=1.0)
    p.add_argument("--json-size", type=int, default=0)
    p.add_argument("--json-unended", action="store_true")
    p.add_argument("--send", action="append", default=[])
    p.add_argument("--via", default="relay", choices=["relay", "tcp"])
    p.add_argument("--backend-port", type=int, default=0)
    p.add_argument("--pairs", type=int, default=1)
    p.add_argument("--controls", type=int, default=0)
    p.add_argument("--placeholder", default="ntagh_wesxq:placeholder_pw", help="the login:password expected")
    p.add_argument("--rate", type=float, default=0)
    p.add_argument("--go", default="")
    p.add_argument("--cert", default="")
    p.add_argument("--key", default="")
    p.add_argument("--mode", default="echo", choices=["echo", "source"])
    p.add_argument("--source", type=int, default=0)
    p.add_argument("--what", default="echo", choices=["echo", "read", "close", "hold", "packets", "socat"])
    p.add_argument("--socat", default="", help="socat's other address (--what socat)")
    p.add_argument("--socat-out", default="", help="where the bytes going out come from (--what socat)")
    p.add_argument("--bytes", type=int, default=0)
    p.add_argument("--slow", default="")
    p.add_argument("--from", dest="source_address", default="127.0.0.1")
    p.add_argument("--clients", type=int, default=1)
    p.add_argument("--uins", type=int, default=1, help="the accounts the clients' logins are spread over (flood)")
    p.add_argument("--failures", type=int, default=5)
    p.add_argument("--queue", type=int, default=4, help="the logins of an address that may wait (slowed)")
    p.add_argument("--right", default="", help="the right password (slowed)")
    p.add_argument("--good-from", default="", help="where the right password logs in first (slowed)")
    p.add_argument("--compare", type=int, default=0, help="pairs of a wrong and the right login (slowed)")
    p.add_argument("--own-uin", type=int, default=0, help="the guesser's own account")
    p.add_argument("--rounds", type=int, default=5, help="its logins there, each followed by a guess (guesser)")
    p.add_argument("--client-password", default="", help="the viewers' secret (else --password)")
    p.add_argument("--at-once", action="store_true", help="every pair's client logs in at once (bench)")
    p.add_argument("--tls", action="store_true", help="each silent connection ends its TLS handshake (idle)")
    p.add_argument("--pieces", type=int, default=10, help="the parts of the handshake and the head (slowhead)")
    p.add_argument("--handshake-s", type=float, default=2.0, help="the handshake's first flight's time (slowhead)")
    p.add_argument("--head-s", type=float, default=0.5, help="the login head's time (slowhead)")
    args = p.parse_args()
    # The bench and the flood hold thousands of connections at once: more
    # than an ordinary user's soft limit of open files (1024).
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and hard != resource.RLIM_INFINITY and soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    peer = {"server": Server, "client": Client, "bench": Bench, "flood": Flood, "slowed": Slowed,
            "guesser": Guesser, "idle": Idle, "slowhead": SlowHead}[args.role](args)
    try:
        return asyncio.run(peer.run())
    except (ConnectionError, asyncio.IncompleteReadError) as e:
        say("ERROR", type(e).__name__)
        return 1


if __name__ == "__main__":
    sys.exit(main())
