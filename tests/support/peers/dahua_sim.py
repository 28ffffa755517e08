# A Dahua camera or recorder for the tests, grown from dahua_cgi.py (whose
# record search, clock, event attach stream and Digest it keeps): what the
# Dahua bridge's SDK layer asks of a device over HTTP.
#
#   magicBox.cgi?action=getProductDefinition&name=VideoInputChannels
#       the login: "table.VideoInputChannels=<channels>"; every answer is
#       logged as {"login": n}
#   realmonitor.cgi?action=getStream&channel=<1-based>&subtype=0
#       live DHAV (H.264 made by ffmpeg at start, looped), paced in real time
#   loadfile.cgi?action=startLoad&channel=..&startTime=..&endTime=..
#       the recording from startTime as DHAV, as fast as it is read; frame
#       times follow the camera's clock digits (read as UTC, as dahua_cgi.py)
#   UDP: answers the search probe "DHSEARCH/1 PROBE" on discovery.port
#
# Arguments: port, description (JSON), log file; prints "listening".
# "--write-dhav <file> <seconds> [fps] [width] [height]" writes a DHAV file
# of the clip instead and exits.
#
# Description keys besides dahua_cgi.py's:
#   channels      channel count (4)
#   video         {"width", "height", "fps", "seconds"} of the clip
#                 (320x240, 25 fps, 4 s)
#   discovery     {"port", "host", "answers": [{key: value}], "raw": [text]}
#                 each answer a "key=value" line set (see dhsdk's reader);
#                 "raw" texts are sent as they are
# Modes (POST /control):
#   loginStatus   answer the login with this status (e.g. 503)
#   dropAfter     close a media stream after this many frames
#   stall         stop writing media (the connection stays open)
#   garble        insert junk, a bad trailer, a short and a huge length
#                 between the packets
import json
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.dirname(__file__))
import dahua_cgi  # noqa: E402
import http_device  # noqa: E402


def make_clip(width, height, fps, seconds):
    """H.264 access units of an ffmpeg test pattern: [(bytes, key)]."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'clip.h264')
        subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i',
                        'testsrc=size=%dx%d:rate=%d' % (width, height, fps), '-t', str(seconds),
                        '-c:v', 'libx264', '-preset', 'ultrafast', '-tune', 'zerolatency', '-g', str(fps),
                        '-bf', '0', '-x264-params', 'aud=1', '-f', 'h264', path], check=True)
        data = open(path, 'rb').read()
    starts = []
    i = 0
    while True:
        i = data.find(b'\x00\x00\x01\x09', i)
        if i < 0:
            break
        starts.append(i - 1 if i > 0 and data[i - 1] == 0 else i)
        i += 4
    starts.append(len(data))
    frames = []
    for a, b in zip(starts, starts[1:]):
        unit = data[a:b]
        key = b'\x00\x00\x01\x65' in unit or b'\x00\x00\x01\x25' in unit
        frames.append((unit, key))
    return frames


def packed_date(t):
    g = time.gmtime(t)
    return (g.tm_sec | g.tm_min << 6 | g.tm_hour << 12 | g.tm_mday << 17 | g.tm_mon << 22 |
            max(g.tm_year - 2000, 0) << 26) & 0xFFFFFFFF


def dhav(frame, key, seq, when_ms, width, height, fps):
    ext = b''
    if key:
        ext = bytes([0x80, 0, width // 8, height // 8, 0x81, 0, 8, fps])
    length = 24 + len(ext) + len(frame) + 8
    head = b'DHAV' + bytes([0xFD if key else 0xFC, 0, 0, 0]) + struct.pack(
        '<IIIHBB', seq, length, packed_date(when_ms // 1000), when_ms % 65536, len(ext), 0)
    return head + ext + frame + b'dhav' + struct.pack('<I', length)


def junk(rnd):
    """Garbage between packets: random bytes, a bad trailer, short and huge lengths."""
    bad = dhav(b'\x00\x00\x00\x01\x09', False, 0, int(time.time() * 1000), 0, 0, 0)
    bad = bad[:-8] + b'DHAV' + bad[-4:]
    short = b'DHAV\xfc\x00\x00\x00' + struct.pack('<II', 0, 12) + b'\x00' * 12
    huge = b'DHAV\xfc\x00\x00\x00' + struct.pack('<II', 0, 0x7fffffff) + b'\x00' * 12
    return bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 40))) + bad + short + huge


class Sim(dahua_cgi.Cgi):
    clip = None
    clip_ready = threading.Event()
    logins = 0

    def video(self):
        v = self.device.description.get('video', {})
        return int(v.get('width', 320)), int(v.get('height', 240)), int(v.get('fps', 25))

    def channels(self):
        return int(self.device.description.get('channels', 4))

    def route(self):
        url = urlsplit(self.path)
        q = parse_qs(url.query)
        if url.path == '/cgi-bin/magicBox.cgi':
            with self.device.lock:
                Sim.logins += 1
                n = Sim.logins
            status = int(self.mode('loginStatus', 200))
            self.device.log({'login': n, 'status': status})
            if status != 200:
                return self.text('Error\r\n', status)
            blank = ' ' if self.mode('blankValues') else ''
            return self.text('table.VideoInputChannels=%s%d\r\n' % (blank, self.channels()))
        if url.path == '/cgi-bin/realmonitor.cgi' and q.get('action') == ['getStream']:
            return self.media(q, live=True)
        if url.path == '/cgi-bin/loadfile.cgi' and q.get('action') == ['startLoad']:
            return self.media(q, live=False)
        return super().route()

    def media(self, q, live):
        try:
            channel = int(q.get('channel', ['0'])[0])
        except ValueError:
            channel = 0
        entry = {'media': 'live' if live else 'playback', 'channel': channel}
        if channel < 1 or channel > self.channels():
            self.device.log(dict(entry, refused='channel'))
            return self.text('Error\r\nBad Request!\r\n', 400)
        start = None
        if not live:
            try:
                start = dahua_cgi.calendar.timegm(time.strptime(q['startTime'][0], '%Y-%m-%d %H:%M:%S'))
                end = dahua_cgi.calendar.timegm(time.strptime(q['endTime'][0], '%Y-%m-%d %H:%M:%S'))
            except (KeyError, ValueError):
                self.device.log(dict(entry, refused='time'))
                return self.text('Error\r\nBad Request!\r\n', 400)
            records = [r for r in self.recordings(channel) if r[1] > start and r[0] < end]
            entry.update({'start': q['startTime'][0]})
            if not records:
                self.device.log(dict(entry, refused='no record'))
                return self.text('Error\r\nNo record!\r\n', 400)
            start = max(start, records[0][0])
            stop_at = min(end, records[-1][1])
        self.device.log(entry)
        self.close_connection = True
        self.send_response(200)
        self.send_header('Content-Type', 'Application/octet-stream')
        self.send_header('Connection', 'close')
        self.end_headers()
        width, height, fps = self.video()
        Sim.clip_ready.wait()
        frames = Sim.clip
        rnd = random.Random(channel)
        sent = 0
        began = time.time()
        try:
            while True:
                for unit, key in frames:
                    if live:
                        when = int(time.time() * 1000)
                    else:
                        when = int(start * 1000 + sent * 1000 // fps)
                        if when >= stop_at * 1000:
                            self.device.log(dict(entry, sent=sent, ended=True))
                            return
                    if self.mode('stall'):
                        while True:
                            time.sleep(1)
                    drop = self.mode('dropAfter')
                    if drop is not None and sent >= int(drop):
                        self.device.log(dict(entry, sent=sent, dropped=True))
                        return
                    data = dhav(unit, key, sent, when, width, height, fps)
                    if self.mode('garble'):
                        data = junk(rnd) + data
                    self.wfile.write(data)
                    sent += 1
                    if live:
                        self.wfile.flush()
                        delay = began + sent / float(fps) - time.time()
                        if delay > 0:
                            time.sleep(delay)
        except (BrokenPipeError, ConnectionResetError):
            pass


def serve_discovery(description):
    conf = description.get('discovery')
    if not conf:
        return
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.bind((conf.get('host', '0.0.0.0'), int(conf.get('port', 37810))))

    def run():
        while True:
            data, peer = sock.recvfrom(4096)
            if not data.startswith(b'DHSEARCH/1 PROBE'):
                continue
            for answer in conf.get('answers', []):
                text = 'DHSEARCH/1 REPLY\r\n' + ''.join('%s=%s\r\n' % kv for kv in answer.items())
                sock.sendto(text.encode('latin-1'), peer)
            for raw in conf.get('raw', []):
                sock.sendto(raw.encode('latin-1'), peer)

    threading.Thread(target=run, daemon=True).start()


def write_dhav(path, seconds, fps=25, width=320, height=240):
    frames = make_clip(width, height, fps, 2)
    start = int(time.time() * 1000)
    n = 0
    with open(path, 'wb') as f:
        while n < seconds * fps:
            for unit, key in frames:
                if n >= seconds * fps:
                    break
                f.write(dhav(unit, key, n, start + n * 1000 // fps, width, height, fps))
                n += 1


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--write-dhav':
        args = [int(a) for a in sys.argv[3:]]
        write_dhav(sys.argv[2], *args)
        return
    with open(sys.argv[2]) as f:
        description = json.load(f)
    v = description.get('video', {})

    def clip():
        # Made while the server already answers: a loaded machine may take a while.
        Sim.clip = make_clip(int(v.get('width', 320)), int(v.get('height', 240)), int(v.get('fps', 25)),
                             int(v.get('seconds', 4)))
        Sim.clip_ready.set()

    threading.Thread(target=clip, daemon=True).start()
    serve_discovery(description)
    http_device.main(Sim, 'Login to SIM0003')


if __name__ == '__main__':
    main()
