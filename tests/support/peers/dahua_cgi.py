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
#     findError     answer this mediaFileFind action ("factory.create",
#                   "findFile", "findNextFile", "close", "destroy") with an
#                   "Error" page
#     noFound       findNextFile answers 200 without "found="
#     blankValues   a blank after "=" in the answers' counts ("found= 3", and
#                   dahua_sim.py's "table.VideoInputChannels= 4"), as some
#                   firmware writes them
#   Recordings (mediaFileFind.cgi and the clock, global.cgi):
#   recordings    {channel: [[begin, end], ...]} camera seconds (the camera's
#                 wall-clock digits), or {channel: {"first", "count",
#                 "length", "gap"}}
#   cameraOffset  seconds the camera's clock runs ahead of this host's
#   pageLimit     most items a findNextFile page holds (default: as asked)
# PTZ (logged as http_device.py says): cgi-bin/ptz.cgi and
# cgi-bin/devVideoInput.cgi; getFocusStatus answers the mode's "focusStatus"
# text (default status.Focus=0.5 and status.Zoom=0.5 lines).
# Event streams (http_device.py, POST /control/stream): "event" for
# cgi-bin/eventManager.cgi?action=attach (Code/action/index lines, a
# "Heartbeat" part when idle) and "snap" for cgi-bin/snapManager.cgi?action=
# attachFileProc (text/plain notifications and image/jpeg snapshots).
# Find objects are counted: POST /control is not needed to read them, the
# log holds {"openObjects": n} after every create and destroy. Mode
# "createDelayMs" answers factory.create late, the object already made.
import calendar
import hashlib
import itertools
import sys
import time
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, __import__('os').path.dirname(__file__))
import http_device  # noqa: E402


class Cgi(http_device.Handler):
    objects = {}
    next_object = itertools.count(1000)

    def mode(self, key, default=None):
        with self.device.lock:
            return self.device.mode.get(key, default)

    def recordings(self, channel):
        plan = self.device.description.get('recordings', {}).get(str(channel), [])
        if isinstance(plan, dict):
            first, length, gap = int(plan['first']), int(plan['length']), int(plan.get('gap', 0))
            return [(first + i * (length + gap), first + i * (length + gap) + length) for i in range(int(plan['count']))]
        return [(int(b), int(e)) for b, e in plan]

    def text(self, body, status=200):
        self.send(status, body, 'text/plain')

    def find(self, q):
        action = q.get('action', [''])[0]
        entry = {'method': self.command, 'path': self.path, 'find': action}
        if self.mode('findError') == action:
            self.device.log(dict(entry, answer='Error'))
            return self.text('Error\r\nBad Request!\r\n')
        no_found = self.mode('noFound')
        blank = ' ' if self.mode('blankValues') else ''
        with self.device.lock:
            if action == 'factory.create':
                obj = str(next(self.next_object))
                self.objects[obj] = None
                entry['openObjects'] = len(self.objects)
                answer = 'result=%s\r\n' % obj
            elif q.get('object', [''])[0] not in self.objects:
                answer = None
            elif action == 'findFile':
                fmt = lambda t: calendar.timegm(time.strptime(t, '%Y-%m-%d %H:%M:%S'))
                begin, end = fmt(q['condition.StartTime'][0]), fmt(q['condition.EndTime'][0])
                channel = q['condition.Channel'][0]
                entry.update({'channel': channel, 'start': q['condition.StartTime'][0], 'end': q['condition.EndTime'][0]})
                self.objects[q['object'][0]] = [r for r in self.recordings(channel) if r[1] > begin and r[0] < end]
                answer = 'OK\r\n'
            elif action == 'findNextFile':
                left = self.objects[q['object'][0]] or []
                count = min(int(q.get('count', ['100'])[0]), int(self.device.description.get('pageLimit', 100)))
                page, self.objects[q['object'][0]] = left[:count], left[count:]
                entry['found'] = len(page)
                iso = lambda t: time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(t))
                answer = '' if no_found else 'found=%s%d\r\n' % (blank, len(page))
                for i, (b, e) in enumerate(page):
                    answer += ('items[%d].Channel=0\r\nitems[%d].StartTime=%s\r\nitems[%d].EndTime=%s\r\n'
                               'items[%d].Type=dav\r\nitems[%d].VideoStream=Main\r\n'
                               % (i, i, iso(b), i, iso(e), i, i))
            elif action == 'close':
                answer = 'OK\r\n'
            elif action == 'destroy':
                del self.objects[q['object'][0]]
                entry['openObjects'] = len(self.objects)
                answer = 'OK\r\n'
            else:
                answer = None
        self.device.log(entry)
        if action == 'factory.create' and self.mode('createDelayMs'):
            time.sleep(float(self.mode('createDelayMs')) / 1000.0)  # made, answered late
        if answer is None:
            return self.text('Error\r\nBad Request!\r\n', 400)
        self.text(answer)

    def route(self):
        url = urlsplit(self.path)
        q = parse_qs(url.query)
        if url.path == '/cgi-bin/global.cgi' and q.get('action') == ['getCurrentTime']:
            self.device.log({'method': self.command, 'path': self.path})
            now = time.time() + float(self.device.description.get('cameraOffset', 0))
            return self.text('result=%s\r\n' % time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(now)))
        if url.path == '/cgi-bin/ptz.cgi':
            return self.ptz_request('OK\r\n')
        if url.path == '/cgi-bin/devVideoInput.cgi':
            if q.get('action') == ['getFocusStatus']:
                return self.ptz_request(self.device.mode.get('focusStatus', 'status.Focus=0.5\r\nstatus.Zoom=0.5\r\n'))
            return self.ptz_request('OK\r\n')
        if url.path == '/cgi-bin/mediaFileFind.cgi':
            return self.find(q)
        if url.path == '/cgi-bin/eventManager.cgi' and q.get('action') == ['attach']:
            return self.serve_stream('event', 'multipart/x-mixed-replace; boundary=myboundary',
                                     {'text': '--myboundary\r\nContent-Type: text/plain\r\n'
                                              'Content-Length:9\r\n\r\nHeartbeat\r\n\r\n'})
        if url.path == '/cgi-bin/snapManager.cgi' and q.get('action') == ['attachFileProc']:
            return self.serve_stream('snap', 'multipart/x-mixed-replace; boundary=myboundary',
                                     {'head': {'Content-Type': 'text/plain'}, 'body': 'Heartbeat'})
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
