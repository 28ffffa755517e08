# A file server for the tests: plate lists and face pictures, generated from
# the path so that any size is served without a file, with the ways servers
# send them.
#
# Arguments: port, log file[, address to listen on, 127.0.0.1 by default];
# prints "listening". Paths:
#   /len/<size>[.<ext>]      <size> bytes with Content-Length
#   /chunked/<size>          the same bytes, chunked
#   /hold/<size>             half of them, then the rest once POST /release came
#   /jpeg/<size>             a JPEG start marker and <size> bytes in all
#   /redirect                302 to /len/10
#   /missing                 404
#   /nocontent               204 without a body
#   /stall                   a head promising 100 bytes, then nothing for a minute
#   POST /sink[500]          keeps the raw body in <log file>.body (appended)
#                            and answers 200 (500)
# The bytes of <size> are the same every time (a counter pattern); each
# request is logged as one JSON line with the sha256 of what was sent.
import hashlib
import http.server
import json
import os
import socketserver
import sys
import threading

release = threading.Event()
log_lock = threading.Lock()
LOG = None


BLOCK = bytes((i * 7 + 3) % 251 for i in range(65536))


def pattern(size, jpeg=False):
    pos = 0
    while pos < size:
        n = min(65536, size - pos)
        b = BLOCK[:n]
        if jpeg and pos == 0:
            b = (b'\xff\xd8\xff' + b[3:])[:n]
        yield b
        pos += n


def log(entry):
    with log_lock:
        with open(LOG, 'a') as f:
            f.write(json.dumps(entry, sort_keys=True) + '\n')


class Files(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *args):
        pass

    def head(self, status, headers):
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.end_headers()

    def do_POST(self):
        if self.path == '/release':
            release.set()
        if self.path.startswith('/sink'):
            size = int(self.headers.get('Content-Length', '0'))
            body = self.rfile.read(size)
            with log_lock:
                with open(LOG + '.body', 'ab') as f:
                    f.write(body)
            log({'path': self.path, 'content_length': size, 'content_type': self.headers.get('Content-Type'),
                 'sha256': hashlib.sha256(body).hexdigest()})
            self.head(500 if self.path == '/sink500' else 200, {'Content-Length': '0'})
            return
        self.head(200, {'Content-Length': '0'})

    def do_GET(self):
        parts = self.path.strip('/').split('/')
        kind = parts[0]
        size = int(parts[1].split('.')[0]) if len(parts) > 1 and parts[1].split('.')[0].isdigit() else 0
        digest = hashlib.sha256()
        try:
            if kind == 'len' or kind == 'jpeg' or kind == 'hold':
                blocks = pattern(size, kind == 'jpeg')
                self.head(200, {'Content-Length': str(size), 'Content-Type':
                                'image/jpeg' if kind == 'jpeg' else 'text/csv'})
                sent = 0
                for b in blocks:
                    if kind == 'hold' and sent < size // 2 <= sent + len(b):
                        cut = size // 2 - sent
                        self.wfile.write(b[:cut])
                        self.wfile.flush()
                        digest.update(b[:cut])
                        release.wait(60)
                        b = b[cut:]
                        sent += cut
                    self.wfile.write(b)
                    digest.update(b)
                    sent += len(b)
            elif kind == 'chunked':
                self.head(200, {'Transfer-Encoding': 'chunked', 'Content-Type': 'text/csv'})
                for b in pattern(size):
                    self.wfile.write(b'%x\r\n' % len(b) + b + b'\r\n')
                    digest.update(b)
                self.wfile.write(b'0\r\n\r\n')
            elif kind == 'nocontent':
                self.head(204, {})
            elif kind == 'stall':
                self.head(200, {'Content-Length': '100'})
                self.wfile.flush()
                release.wait(60)
            elif kind == 'redirect':
                self.head(302, {'Location': '/len/10', 'Content-Length': '0'})
            else:
                self.head(404, {'Content-Length': '0'})
        except (BrokenPipeError, ConnectionResetError):
            log({'path': self.path, 'aborted': True})
            return
        log({'path': self.path, 'sha256': digest.hexdigest()})


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == '__main__':
    LOG = sys.argv[2]
    open(LOG, 'a').close()
    address = sys.argv[3] if len(sys.argv) > 3 else '127.0.0.1'
    server = Server((address, int(sys.argv[1])), Files)
    print('listening', flush=True)
    server.serve_forever()
    os._exit(0)
