# A Dahua camera for the tests: the CGI interface's traffic list import
# (cgi-bin/trafficRecord.cgi?action=uploadFile), behind HTTP Digest. Written
# from Dahua's public HTTP API description; grown by later issues.
#
# Arguments: port, description (JSON), log file; prints "listening". Each
# request is logged as one JSON line (method, path, list length and sha256).
#
# The description (all keys optional):
#   users   {"name": "password"}
#   mode    changed at run time by POST /control:
#     answer   the import's answer text ("OK" by default)
#     status   the import's HTTP status (200 by default)
import hashlib
import sys
import time

sys.path.insert(0, __import__('os').path.dirname(__file__))
import http_device  # noqa: E402


class Cgi(http_device.Handler):
    def route(self):
        if not self.path.startswith('/cgi-bin/trafficRecord.cgi?action=uploadFile'):
            self.read_body()
            return self.send(404, b'Error\r\n', 'text/plain')
        digest = hashlib.sha256()
        size = 0
        for piece in self.body_pieces():
            if size == 0 and piece:
                self.device.log({'event': 'first_bytes', 'path': self.path, 'time': time.time()})
            digest.update(piece)
            size += len(piece)
        self.device.log({'method': self.command, 'path': self.path, 'size': size, 'sha256': digest.hexdigest(),
                         'chunked': self.headers.get('Transfer-Encoding', '').lower() == 'chunked'})
        with self.device.lock:
            status = int(self.device.mode.get('status', 200))
            answer = self.device.mode.get('answer', 'OK')
        self.send(status, answer + '\r\n', 'text/plain')


if __name__ == '__main__':
    http_device.main(Cgi, 'Login to SIM0002')
