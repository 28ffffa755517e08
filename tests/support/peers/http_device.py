# What the HTTP camera simulators share (hikvision_isapi.py, dahua_cgi.py):
# a threading HTTP/1.1 server on 127.0.0.1, HTTP Digest (RFC 7616, MD5,
# qop=auth) checked as a camera checks it, one JSON line per request in a log
# file, and POST /control to change how the device answers at run time.
#
# A request that fails the Digest check gets 401 with a fresh challenge and
# the connection is closed without reading its body, as cameras do, so a
# client that streams a large body has to ask without it first.
#
# PTZ commands (ptz_request): logged as {"ptz": true, "method", "path",
# "query", "body", "time", "mono"}; mode "ptzDelayMs" answers them late.
#
# Endless event streams (the vendor's alert or attach streams): a handler
# calls serve_stream(name, content_type, heartbeat) and the response body
# never ends. POST /control/stream {"stream": name, "parts": [...], "split":
# k} queues messages for every open connection of that stream; each message
# is written in pieces of k bytes (0 or absent: cut at random offsets), each
# piece flushed on its own. A part is one of:
#   {"head": {header: value}, "body": text}  a multipart part with its
#       Content-Length ("omitLength": true leaves it out)
#   {"head": {...}, "jpeg": n}  the same with an n-byte JPEG-like body
#   {"text": text}  raw bytes (status lines, a Dahua event line)
#   {"close": true}  ends the connection; {"stall": true}  writes nothing more
# "repeat": n writes the message n times ("gapMs" apart), "{n}" in a body
# replaced by the repetition's number. "heartbeat" (a part) is written when
# nothing was sent for heartbeatMs (mode, default 5000). The log holds
# {"stream": name, "open": n} for every connection opened and {"stream":
# name, "conn": n, "sent": k, "time": t} after each message (t: wall-clock
# seconds when its last byte was written).
import hashlib
import http.server
import json
import os
import random
import secrets
import socketserver
import sys
import threading
import time


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def parse_auth_params(text):
    params = {}
    i = 0
    while i < len(text):
        while i < len(text) and text[i] in ' ,':
            i += 1
        eq = text.find('=', i)
        if eq < 0:
            break
        key = text[i:eq].strip()
        i = eq + 1
        if i < len(text) and text[i] == '"':
            end = text.find('"', i + 1)
            if end < 0:
                end = len(text)
            params[key] = text[i + 1:end]
            i = end + 1
        else:
            end = text.find(',', i)
            if end < 0:
                end = len(text)
            params[key] = text[i:end].strip()
            i = end
    return params


class Device:
    """State shared by the handler threads: users, mode, request log."""

    def __init__(self, description, log_path, realm):
        self.description = description
        self.users = description.get('users', {})
        self.mode = dict(description.get('mode', {}))
        self.log_path = log_path
        self.realm = realm
        self.nonces = set()
        self.lock = threading.Lock()
        self.streams = {}  # name -> list of per-connection queues
        self.stream_cv = threading.Condition(self.lock)
        self.opened = {}

    def log(self, entry):
        with self.lock:
            with open(self.log_path, 'a') as f:
                f.write(json.dumps(entry, sort_keys=True) + '\n')

    def new_nonce(self):
        nonce = secrets.token_hex(16)
        with self.lock:
            self.nonces.add(nonce)
        return nonce

    def check_digest(self, method, header):
        if not self.users:
            return True
        if not header or not header.startswith('Digest '):
            return False
        p = parse_auth_params(header[len('Digest '):])
        user = p.get('username')
        if user not in self.users or p.get('realm') != self.realm:
            return False
        with self.lock:
            if p.get('nonce') not in self.nonces:
                return False
        ha1 = md5('%s:%s:%s' % (user, self.realm, self.users[user]))
        ha2 = md5('%s:%s' % (method, p.get('uri', '')))
        if p.get('qop') == 'auth':
            want = md5('%s:%s:%s:%s:auth:%s' % (ha1, p['nonce'], p.get('nc', ''), p.get('cnonce', ''), ha2))
        else:
            want = md5('%s:%s:%s' % (ha1, p['nonce'], ha2))
        return secrets.compare_digest(want, p.get('response', ''))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    device = None

    def log_message(self, fmt, *args):
        pass

    def body_length(self):
        return int(self.headers.get('Content-Length') or 0)

    def read_body(self):
        """The whole request body (Content-Length or chunked)."""
        chunks = []
        for piece in self.body_pieces():
            chunks.append(piece)
        return b''.join(chunks)

    def body_pieces(self):
        if self.headers.get('Transfer-Encoding', '').lower() == 'chunked':
            while True:
                line = self.rfile.readline()
                size = int(line.split(b';')[0].strip() or b'0', 16)
                if size == 0:
                    while self.rfile.readline() not in (b'\r\n', b'\n', b''):
                        pass
                    return
                data = self.rfile.read(size)
                self.rfile.readline()
                yield data
        else:
            left = self.body_length()
            while left > 0:
                data = self.rfile.read(min(left, 65536))
                if not data:
                    return
                left -= len(data)
                yield data

    def send(self, status, body=b'', content_type='application/json', headers=None):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        if content_type:
            self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(body)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def send_json(self, status, value):
        self.send(status, json.dumps(value))

    def authorised(self):
        if self.device.check_digest(self.command, self.headers.get('Authorization')):
            return True
        self.device.log({'method': self.command, 'path': self.path, 'auth': 'challenged'})
        challenge = 'Digest realm="%s", nonce="%s", qop="auth", algorithm=MD5' % (self.device.realm,
                                                                                   self.device.new_nonce())
        self.close_connection = True
        self.send(401, b'', None, {'WWW-Authenticate': challenge, 'Connection': 'close'})
        return False

    def handle_stream_control(self):
        request = json.loads(self.read_body() or b'{}')
        with self.device.lock:
            for queue in self.device.streams.get(request.get('stream'), []):
                queue.append(request)
            self.device.stream_cv.notify_all()
        self.send_json(200, {'ok': True})

    def render_part(self, part, n=None):
        if n is not None and '{n}' in part.get('body', part.get('text', '')):
            part = dict(part)
            for key in ('body', 'text'):
                if key in part:
                    part[key] = part[key].replace('{n}', str(n))
        if 'text' in part:
            return part['text'].encode('latin-1')
        if 'jpeg' in part:
            n = max(int(part['jpeg']), 4)
            rnd = random.Random(n)
            body = b'\xff\xd8' + bytes(rnd.getrandbits(8) for _ in range(min(n - 4, 4096))) * ((n - 4) // 4096 + 1)
            body = body[:n - 2] + b'\xff\xd9'
        else:
            body = part.get('body', '').encode('latin-1')
        head = ''.join('%s: %s\r\n' % kv for kv in part.get('head', {}).items())
        if not part.get('omitLength'):
            head += 'Content-Length: %d\r\n' % len(body)
        return b'--boundary\r\n' + head.encode() + b'\r\n' + body + b'\r\n'

    def write_split(self, data, split):
        rnd = random.Random(len(data))
        i = 0
        while i < len(data):
            step = split if split > 0 else rnd.randint(1, 64)
            self.wfile.write(data[i:i + step])
            self.wfile.flush()
            i += step

    def serve_stream(self, name, content_type, heartbeat=None):
        """Answers 200 and writes the stream's messages until a close."""
        queue = []
        with self.device.lock:
            self.device.streams.setdefault(name, []).append(queue)
            self.device.opened[name] = self.device.opened.get(name, 0) + 1
            opened = self.device.opened[name]
        self.device.log({'stream': name, 'open': opened, 'path': self.path})
        self.close_connection = True
        try:
            self.send_response(200)
            self.send_header('Content-Type', content_type)
            self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.flush()
            sent = 0
            while True:
                with self.device.lock:
                    idle = float(self.device.mode.get('heartbeatMs', 5000)) / 1000.0
                    if not queue:
                        self.device.stream_cv.wait(idle)
                    request = queue.pop(0) if queue else None
                if request is None:
                    if heartbeat is not None:
                        self.write_split(self.render_part(heartbeat), 0)
                    continue
                stalled = False
                split = int(request.get('split', 0))
                cache = {}
                for n in range(int(request.get('repeat', 1))):
                    if n and request.get('gapMs'):
                        time.sleep(float(request['gapMs']) / 1000.0)
                    for i, part in enumerate(request.get('parts', [])):
                        if part.get('close'):
                            return
                        if part.get('stall'):
                            stalled = True
                            break
                        templated = '{n}' in part.get('body', part.get('text', ''))
                        data = self.render_part(part, n) if templated else cache.get(i)
                        if data is None:
                            data = cache[i] = self.render_part(part)
                        self.write_split(data, split)
                    sent += 1
                    self.device.log({'stream': name, 'conn': opened, 'sent': sent, 'time': time.time()})
                    if stalled:
                        break
                if stalled:
                    while True:
                        time.sleep(1)
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            with self.device.lock:
                self.device.streams[name].remove(queue)

    def ptz_request(self, answer='OK', status=200, content_type='text/plain'):
        """Logs a PTZ command as the camera received it (method, path, query,
        body, wall and monotonic time) and answers it, after the mode's
        "ptzDelayMs" when set."""
        body = self.read_body()
        path, _, query = self.path.partition('?')
        self.device.log({'ptz': True, 'method': self.command, 'path': path, 'query': query,
                         'body': body.decode('latin-1'), 'time': time.time(), 'mono': time.monotonic()})
        delay = float(self.device.mode.get('ptzDelayMs', 0))
        if delay:
            time.sleep(delay / 1000.0)
        self.send(status, answer, content_type)

    def handle_control(self):
        mode = json.loads(self.read_body() or b'{}')
        with self.device.lock:
            self.device.mode.update(mode)
        self.send_json(200, {'ok': True})

    def dispatch(self):
        if self.path == '/control' and self.command == 'POST':
            return self.handle_control()
        if self.path == '/control/stream' and self.command == 'POST':
            return self.handle_stream_control()
        if not self.authorised():
            return
        self.route()

    do_GET = do_POST = do_PUT = do_DELETE = dispatch

    def route(self):
        self.send(404, b'')


def serve(handler_class, device, port):
    handler_class.device = device

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(('127.0.0.1', port), handler_class)
    print('listening', flush=True)
    server.serve_forever()


def main(handler_class, realm):
    port = int(sys.argv[1])
    with open(sys.argv[2]) as f:
        description = json.load(f)
    log_path = sys.argv[3]
    open(log_path, 'a').close()
    serve(handler_class, Device(description, log_path, realm), port)
    os._exit(0)
