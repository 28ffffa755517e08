# The replay side of rtsp_server.py: a recorder's RTSP playback of one
# recording (see rtsp_server.py for the description it is given).
import base64
import calendar
import hashlib
import json
import os
import random
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import parse_qs, urlsplit


def clock_secs(text):
    text = text.strip().rstrip('Z').split('.')[0]
    # Dahua recorders write 2024_05_01_10_00_00, the others 20240501T100000Z.
    return calendar.timegm(time.strptime(text, '%Y_%m_%d_%H_%M_%S' if '_' in text else '%Y%m%dT%H%M%S'))


def clock_text(secs):
    return time.strftime('%Y%m%dT%H%M%SZ', time.gmtime(secs))


def nal_units(data):
    out, i, n = [], 0, len(data)
    starts = []
    while True:
        j = data.find(b'\x00\x00\x01', i)
        if j < 0:
            break
        starts.append(j + 3)
        i = j + 3
    for k, st in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else n
        while end > st and data[end - 1] == 0:
            end -= 1
        out.append(data[st:end])
    return out


def clip_codec(clip):
    """'h265' for an H.265 clip, 'h264' for any other."""
    done = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name',
                           '-of', 'csv=p=0', clip], capture_output=True, text=True)
    return 'h265' if done.stdout.strip() == 'hevc' else 'h264'


def nal_type(codec, nal):
    return (nal[0] >> 1) & 0x3f if codec == 'h265' else nal[0] & 0x1f


def is_slice(codec, t):
    return t < 32 if codec == 'h265' else t in (1, 5)


def is_key(codec, t):
    # H.265: the random access points (BLA, IDR, CRA).
    return 16 <= t <= 23 if codec == 'h265' else t == 5


def load_frames(clip, codec='h264'):
    """[(nal list, key)] one entry per picture, and the parameter sets the
    stream begins with: {NAL type: unit} (H.264's SPS 7 and PPS 8, H.265's
    VPS 32, SPS 33 and PPS 34)."""
    h265 = codec == 'h265'
    with tempfile.TemporaryDirectory() as d:
        raw = os.path.join(d, 'clip.h265' if h265 else 'clip.h264')
        subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-y', '-i', clip, '-c', 'copy', '-bsf:v',
                        'hevc_mp4toannexb' if h265 else 'h264_mp4toannexb', '-f', 'hevc' if h265 else 'h264', raw],
                       check=True)
        data = open(raw, 'rb').read()
    frames, pending, sets = [], [], {}
    for nal in nal_units(data):
        if not nal:
            continue
        t = nal_type(codec, nal)
        # The description names the sets the stream begins with (a camera
        # that changes its picture size sends the others in its stream).
        if t in ((32, 33, 34) if h265 else (7, 8)) and t not in sets:
            sets[t] = nal
        pending.append(nal)
        if is_slice(codec, t):
            frames.append((pending, is_key(codec, t)))
            pending = []
    return frames, sets


def load_shifts(clip, count, fps):
    """How many pictures later than its place in decoding order each
    picture is shown (B-frames and the pictures they depend on), by picture;
    all 0 when the clip's times cannot be read."""
    done = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v', '-show_entries', 'packet=pts_time',
                           '-of', 'csv=p=0', clip], capture_output=True, text=True)
    try:
        times = [float(line.split(',')[0]) for line in done.stdout.split() if line.strip()]
    except ValueError:
        times = []
    if len(times) != count:
        return [0] * count
    low = min(times)
    return [int(round((t - low) * fps)) - k for k, t in enumerate(times)]


def load_audio(clip):
    """The clip's sound as G.711 A-law, 8 kHz mono (None when it has none)."""
    with tempfile.TemporaryDirectory() as d:
        raw = os.path.join(d, 'clip.alaw')
        done = subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-y', '-i', clip, '-vn', '-ar', '8000',
                               '-ac', '1', '-f', 'alaw', raw], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0 or not os.path.exists(raw) or os.path.getsize(raw) == 0:
            return None
        return open(raw, 'rb').read()


class CameraClock:
    """How the camera's clock stamps its pictures' RTP times besides
    "clockSteps" and "shift", each under a key of its own in the description:
    "clockRate": r runs the clock at r times the clip's pace from the play's
    first picture on (0.9: a clock 10 % slow, 1.1: 10 % fast; the pictures
    still go out at the clip's pace), "clockRightAfter": s at the clip's
    pace again after s seconds of the clip (a clock that was put right);
    "randomTimes": true stamps every picture after the first with an RTP
    time drawn at random (seeded, the same every play);
    "nonKeyOffset": s stamps every picture but the key frames s seconds off
    (-3600: an hour behind them)."""

    def __init__(self, desc):
        self.rate = float(desc.get('clockRate', 1))
        self.random = random.Random(126) if desc.get('randomTimes') else None
        self.non_key = int(float(desc.get('nonKeyOffset', 0)) * 90000)
        self.right_after = int(float(desc.get('clockRightAfter', 0)) * 90000) or None
        self.base = None

    def stamp(self, ts, key):
        """The RTP time of a picture the clip's clock stamps ts."""
        if self.base is None:
            self.base = ts
            return ts
        if self.random:
            return self.random.getrandbits(32)
        if self.rate != 1:
            off = ts - self.base
            right = max(0, off - self.right_after) if self.right_after is not None else 0
            ts = self.base + int(round((off - right) * self.rate)) + right
        return ts if key else ts + self.non_key


# RTP times start at a value of their own, as RFC 3550 has them (a client may
# take a first time of 0 for none).
VIDEO_RTP_BASE, AUDIO_RTP_BASE = 0x2d1c0000, 0x1f000


# One RTP packet of the largest size the connection frames (65,535 bytes,
# its header included) holding a single filler data unit (RFC 6184 type 12).
FILLER_UNIT = bytes([0x0c]) + b'\xff' * (65535 - 12 - 2) + b'\x80'

# The user data SEI (H.264 payload type 5) that pads a key frame: its UUID.
PADDING_UUID = b'koravel padding.'


def padding_sei(size):
    """An SEI unit of about `size` bytes whose user data a decoder passes
    over, without a byte pattern that needs emulation prevention."""
    body = max(16, size - 8)
    coded = b'\xff' * (body // 255) + bytes([body % 255])
    return b'\x06\x05' + coded + PADDING_UUID + b'\xaa' * (body - 16) + b'\x80'


class StreamFaults:
    """What the camera's video does besides playing the clip, each under a
    key of its own in the description:
    "bigKeyFrames": {"bytes": n, "every": m, "from": k} pads every m-th key
    frame (1: each) from the k-th on (0: the first) to about n bytes with a
    user data SEI before its slice, which decoders pass over;
    "stalls": [[at, seconds], ...] holds everything from `at` seconds of
    play for `seconds` and then sends what was held at once (a camera whose
    network stalled);
    "startLost": {"every": n} leaves out the first fragment of every n-th
    picture's slice (sent in two fragments at least), the sequence numbers
    running on without a gap;
    "filler": {"every": n} sends after every n-th picture a filler data unit
    of 65,535 bytes with its RTP time and the marker;
    "h265Units": {"every": n} puts an H.265 VPS, SPS and PPS (single NAL
    unit packets) before the units of every n-th picture ("h265Units");
    "endless": {"at": s, "seconds": d, "rate": bytes a second} makes the
    picture due at s seconds of play one that never ends: after its slice's
    first fragment come fragments of nothing but filler bytes, with its time
    and no marker, for d seconds at that rate; the pictures due meanwhile
    are never made, and the next one goes out at its time; with "then":
    "bye" the camera then says BYE (its video's source) and sends nothing
    more, with "then": "hangUp" it closes the connection instead;
    "rtcpJunk": {"every": n, "most": bytes} sends within every n-th picture
    (after its first packet) a packet of 1 to `most` random bytes on the
    video's RTCP channel, of an RTP version other than 2 (so no RTCP at all)
    and one in four with BYE's payload type;
    "otherBye": {"every": n} sends within every n-th picture a well-formed
    BYE of another source than the video's;
    "strayChannel": {"every": n, "channel": c} sends the packets of every
    n-th picture once more on interleaved channel c, which no SETUP named;
    "byeWithin": n sends, the first time a play makes picture n, a
    well-formed BYE of the video's source after the picture's first packet
    (the camera ended its stream within it): the rest of the picture goes
    out, and then nothing more of that play; with "byeCutsShort" true not
    the rest of the picture either.
    Each fault made is logged as {"fault": name, "picture": n} (with
    "packets": the packets it sent, where it sent more than one), and the
    end of a play as {"played": the pictures it made}."""

    def __init__(self, desc, fps):
        self.fps = fps
        self.big = desc.get('bigKeyFrames')
        self.stalls = sorted(desc.get('stalls', []))
        self.lose_every = int(desc.get('startLost', {}).get('every', 0))
        self.filler_every = int(desc.get('filler', {}).get('every', 0))
        self.h265_every = int(desc.get('h265Units', {}).get('every', 0))
        self.endless = desc.get('endless')
        self.endless_done = False
        self.keys = 0
        self.junk = desc.get('rtcpJunk')
        self.other_bye_every = int(desc.get('otherBye', {}).get('every', 0))
        self.stray = desc.get('strayChannel')
        self.bye_within = desc.get('byeWithin')
        self.bye_cuts_short = bool(desc.get('byeCutsShort'))
        self.said_bye = False  # the BYE within a picture went out: the play ends there
        self.random = random.Random(7)

    @staticmethod
    def every(period, n):
        return period is not None and int(period) > 0 and n % int(period) == int(period) - 1

    def within(self, n, rec):
        """The RTCP packets (framed for channel 1) that go between picture
        n's first packet and the rest."""
        out = []
        if self.junk and self.every(self.junk.get('every'), n):
            body = bytearray(self.random.randbytes(self.random.randint(1, int(self.junk['most']))))
            body[0] = (body[0] & 0x3f) | (self.random.choice((0, 1, 3)) << 6)
            if len(body) > 1 and self.random.random() < 0.25:
                body[1] = 203
            out.append(bytes(body))
            rec.log({'fault': 'rtcpJunk', 'picture': n})
        if self.every(self.other_bye_every, n):
            out.append(struct.pack('>BBHI', 0x81, 203, 1, 0x0bad0bad))
            rec.log({'fault': 'otherBye', 'picture': n})
        if self.bye_within is not None and n == int(self.bye_within) and rec.once('byeWithin'):
            out.append(struct.pack('>BBHI', 0x81, 203, 1, 0x1234abcd))
            rec.log({'fault': 'byeWithin', 'picture': n})
            self.said_bye = True
        return [b'$\x01' + struct.pack('>H', len(b)) + b for b in out]

    def strayed(self, n):
        """The channel picture n's packets go out on again, or None."""
        return int(self.stray['channel']) if self.stray and self.every(self.stray.get('every'), n) else None

    def stalled(self, played):
        for at, seconds in self.stalls:
            if at <= played < at + seconds:
                return at + seconds
        return played

    def padded(self, n, key, nals, rec):
        if not self.big or not key:
            return nals
        self.keys += 1
        counted = self.keys - 1 - int(self.big.get('from', 0))
        if counted < 0 or counted % int(self.big.get('every', 1)) != 0:
            return nals
        size = sum(4 + len(nal) for nal in nals)
        rec.log({'fault': 'bigKeyFrame', 'picture': n})
        return nals[:-1] + [padding_sei(int(self.big['bytes']) - size - 4)] + nals[-1:]

    def start_lost(self, n):
        return self.lose_every > 0 and n % self.lose_every == self.lose_every - 1

    # An H.265 camera's VPS, SPS and PPS headers with a few bytes each, as a
    # camera that mixes in the other codec sends them.
    H265_UNITS = [b'\x40\x01\x0c\x01\xff\xff', b'\x42\x01\x01\x01\x60', b'\x44\x01\xc1\x72']

    def h265_units(self, n, nals, rec):
        """Picture n's units, with H.265 units before them in every n-th."""
        if self.h265_every <= 0 or n % self.h265_every != self.h265_every - 1:
            return nals
        rec.log({'fault': 'h265Units', 'picture': n, 'units': len(self.H265_UNITS)})
        return self.H265_UNITS + nals

    def filler(self, n):
        return self.filler_every > 0 and n % self.filler_every == self.filler_every - 1

    def stuck(self, played):
        if not self.endless or self.endless_done or played < float(self.endless['at']):
            return False
        self.endless_done = True
        self.stuck_at = played
        return True

    def skipped(self, played):
        return self.endless_done and played < self.stuck_at + float(self.endless['seconds']) - 0.5 / self.fps


class Recorder:
    def __init__(self, desc):
        self.desc = desc
        # An H.265 clip is sent as RFC 7798 has it, an H.264 one as RFC 6184.
        self.codec = clip_codec(desc['clip'])
        self.frames, self.sets = load_frames(desc['clip'], self.codec)
        self.audio = load_audio(desc['clip'])
        self.start = clock_secs(desc['clipStart'])
        self.fps = int(desc.get('fps', 25))
        # RTP times are presentation times: a picture shown later than its
        # place in the clip's order goes out with a later one.
        self.shifts = load_shifts(desc['clip'], len(self.frames), self.fps)
        # Pictures whose packets are lost on the way (the sequence numbers skip them).
        self.lost = set(desc.get('lose', []))
        # [[begin, end], ...] clock seconds the recorder holds; none: the whole clip.
        self.records = desc.get('records')
        self.lock = threading.Lock()
        self.plays = 0  # PLAYs answered, on every connection
        self.done = set()  # faults made once per camera
        self.nonce = hashlib.md5(os.urandom(16)).hexdigest()  # the camera's, for every connection
        # One line a picture sent: "<path> <picture> <monotonic seconds>",
        # written a line at a time (a reader may look while it plays).
        self.send_log = open(desc['sendLog'], 'a', buffering=1) if 'sendLog' in desc else None

    def video_media(self, track):
        """The description's video medium of trackID `track`, its parameter
        sets those the clip begins with."""
        b64 = lambda t: base64.b64encode(self.sets.get(t, b'')).decode()
        if self.codec == 'h265':
            return ('m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n'
                    'a=fmtp:96 sprop-vps=%s;sprop-sps=%s;sprop-pps=%s\r\na=control:trackID=%d\r\n'
                    % (b64(32), b64(33), b64(34), track))
        return ('m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n'
                'a=fmtp:96 packetization-mode=1;profile-level-id=%s;sprop-parameter-sets=%s,%s\r\n'
                'a=control:trackID=%d\r\n' % (self.sets.get(7, b'\0\0\0\0')[1:4].hex(), b64(7), b64(8), track))

    def recorded(self, k):
        if self.records is None:
            return True
        t = self.start + k / float(self.fps)
        return any(b <= t < e for b, e in self.records)

    def sent(self, path, k):
        """Notes when picture k's last packet went to the URL path's client
        (CLOCK_MONOTONIC seconds), into "sendLog" when given."""
        if 'sendLog' not in self.desc:
            return
        line = '%s %d %.6f\n' % (path, k, time.monotonic())
        with self.lock:
            self.send_log.write(line)

    def once(self, name):
        """True the first time it is asked for `name`."""
        with self.lock:
            if name in self.done:
                return False
            self.done.add(name)
            return True

    def log(self, entry):
        with self.lock:
            with open(self.desc['log'], 'a') as f:
                f.write(json.dumps(entry, sort_keys=True) + '\n')


class Connection(threading.Thread):
    def __init__(self, rec, sock):
        super().__init__(daemon=True)
        self.rec, self.sock = rec, sock
        self.session = '%08x' % (id(self) & 0xffffffff)
        self.player = None
        self.stop = threading.Event()
        self.send_lock = threading.Lock()
        self.buf = b''
        self.udp = {}  # channel -> (socket, address) of a medium played over UDP
        self.udp_declared = []  # the sockets of the ports SETUP answered, when they are not those sent from
        self.udp_moved = None  # when the media last moved to new ports (udpSource's "every")
        self.skipped = []  # the video's sequence numbers (as sent, unwrapped) that never went out

    def read_exact(self, n):
        while len(self.buf) < n:
            d = self.sock.recv(65536)
            if not d:
                raise EOFError
            self.buf += d
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def read_request(self):
        while True:
            while not self.buf:
                d = self.sock.recv(65536)
                if not d:
                    raise EOFError
                self.buf += d
            if self.buf[:1] == b'$':  # interleaved RTCP from the client
                head = self.read_exact(4)
                self.receiver_report(head[1], self.read_exact(struct.unpack('>H', head[2:4])[0]))
                continue
            while b'\r\n\r\n' not in self.buf:
                d = self.sock.recv(65536)
                if not d:
                    raise EOFError
                self.buf += d
            head, self.buf = self.buf.split(b'\r\n\r\n', 1)
            lines = head.decode('latin-1').split('\r\n')
            method, url, _ = (lines[0].split(' ') + ['', ''])[:3]
            headers = {}
            for line in lines[1:]:
                k, _, v = line.partition(':')
                headers[k.strip().lower()] = v.strip()
            length = int(headers.get('content-length', 0) or 0)
            if length:
                self.read_exact(length)
            return method, url, headers

    def receiver_report(self, channel, packet):
        """Logs what a receiver report of the video (RFC 3550 6.4.2) says:
        its cumulative loss and extended highest sequence number, and how
        many numbers up to that one this camera left out itself."""
        if channel != 1 or len(packet) < 32 or packet[1] != 201 or (packet[0] & 0x1f) == 0:
            return
        lost = struct.unpack('>i', b'\x00' + packet[13:16])[0]
        if lost & 0x800000:
            lost -= 0x1000000
        highest = struct.unpack('>I', packet[16:20])[0]
        with self.send_lock:
            skipped = sum(1 for n in self.skipped if n <= highest)
        self.rec.log({'rtcp': 'RR', 'lost': lost, 'highest': highest, 'skipped': skipped})

    def reply(self, code, phrase, cseq, extra=None, body=b''):
        lines = ['RTSP/1.0 %d %s' % (code, phrase), 'CSeq: %s' % cseq, 'Server: replay simulator']
        for k, v in (extra or {}).items():
            lines.append('%s: %s' % (k, v))
        if body:
            lines.append('Content-Length: %d' % len(body))
        with self.send_lock:
            self.sock.sendall(('\r\n'.join(lines) + '\r\n\r\n').encode() + body)

    def run(self):
        try:
            while True:
                method, url, h = self.read_request()
                self.handle(method, url, h)
        except (EOFError, OSError):
            pass
        finally:
            self.stop.set()
            for sock in set(sock for sock, _ in self.udp.values()) | set(self.udp_declared):
                sock.close()
            try:
                self.sock.close()
            except OSError:
                pass

    def authorized(self, method, h):
        """Whether the request carries the credentials of "auth" (Basic, or a
        Digest answer to the camera's nonce, RFC 2617 without qop)."""
        auth = self.rec.desc['auth']
        given = h.get('authorization', '')
        scheme, _, rest = given.partition(' ')
        if auth.get('scheme', 'Basic') == 'Basic':
            expected = base64.b64encode(('%s:%s' % (auth['user'], auth['password'])).encode()).decode()
            return scheme.lower() == 'basic' and rest.strip() == expected
        if scheme.lower() != 'digest':
            return False
        fields = dict((k.strip(), v.strip().strip('"')) for k, _, v in
                      (part.partition('=') for part in rest.split(',')))
        md5 = lambda text: hashlib.md5(text.encode()).hexdigest()
        ha1 = md5('%s:%s:%s' % (auth['user'], 'camera', auth['password']))
        ha2 = md5('%s:%s' % (method, fields.get('uri', '')))
        return (fields.get('username') == auth['user'] and fields.get('nonce') == self.rec.nonce and
                fields.get('response') == md5('%s:%s:%s' % (ha1, self.rec.nonce, ha2)))

    def challenge(self):
        if self.rec.desc['auth'].get('scheme', 'Basic') == 'Basic':
            return {'WWW-Authenticate': 'Basic realm="camera"'}
        return {'WWW-Authenticate': 'Digest realm="camera", nonce="%s"' % self.rec.nonce}

    def handle(self, method, url, h):
        entry = {'method': method, 'url': url}
        for name in ('Range', 'Scale', 'Speed', 'Rate-Control', 'Require', 'Session', 'Transport'):
            if name.lower() in h:
                entry[name] = h[name.lower()]
        if 'authorization' in h:
            entry['Authorization'] = h['authorization'].split(' ')[0]
        cseq = h.get('cseq', '0')
        if self.rec.desc.get('auth') and not self.authorized(method, h):
            entry['answer'] = 401
            self.rec.log(entry)
            return self.reply(401, 'Unauthorized', cseq, self.challenge())
        moved = self.rec.desc.get('redirect')
        if moved and method == 'DESCRIBE' and urlsplit(url).path == moved['path']:
            entry['answer'] = moved['status']
            self.rec.log(entry)
            return self.reply(moved['status'], 'Moved', cseq, {'Location': moved['location']})
        if 'require' in h and not (self.rec.desc.get('onvifReplay') and h['require'].strip() == 'onvif-replay'):
            entry['answer'] = 551
            self.rec.log(entry)
            return self.reply(551, 'Option not supported', cseq, {'Unsupported': h['require']})
        if method == 'OPTIONS':
            self.rec.log(entry)
            return self.reply(200, 'OK', cseq, {'Public': 'OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, GET_PARAMETER'})
        if method == 'DESCRIBE':
            self.rec.log(entry)
            sdp = ('v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=recording\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n'
                   'a=control:*\r\n' + self.rec.video_media(0))
            if self.rec.audio is not None:
                sdp += 'm=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:trackID=1\r\n'
            # A camera that describes more pictures than it sends: further
            # video media like the first, which are never played.
            for n in range(int(self.rec.desc.get('extraVideoTracks', 0))):
                sdp += self.rec.video_media(n + 2)
            sdp = sdp.encode()
            base = url if url.endswith('/') else url + '/'
            return self.reply(200, 'OK', cseq, {'Content-Type': 'application/sdp', 'Content-Base': base}, sdp)
        if method == 'SETUP':
            self.rec.log(entry)
            track = re.search(r'trackID=(\d+)', url)
            channel = 2 * int(track.group(1)) if track else 0
            transport = h.get('transport', '')
            if 'client_port=' in transport:
                # RTP over UDP to the client's ports, from a socket of the server's.
                ports = transport.split('client_port=')[1].split(';')[0]
                rtp_port = int(ports.split('-')[0])
                sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                sock.bind((self.sock.getsockname()[0], 0))
                server_port = sock.getsockname()[1]
                if self.rec.desc.get('udpSource', {}).get('undeclared'):
                    self.udp_declared.append(sock)
                    sock = self.udp_socket()
                self.udp[channel] = (sock, (self.sock.getpeername()[0], rtp_port))
                self.udp[channel + 1] = (sock, (self.sock.getpeername()[0], rtp_port + 1))
                source = self.rec.desc.get('udpSource', {})
                answer = 'RTP/AVP;unicast;client_port=%s' % ports
                if not source.get('noServerPort'):
                    answer += ';server_port=%d-%d' % (server_port, server_port + 1)
                if source.get('answerSsrc'):
                    answer += ';ssrc=%s' % source['answerSsrc']
            else:
                answer = 'RTP/AVP/TCP;unicast;interleaved=%d-%d' % (channel, channel + 1)
            timeout = int(self.rec.desc.get('sessionTimeout', 60))
            return self.reply(200, 'OK', cseq, {'Transport': answer, 'Session': '%s;timeout=%d' % (self.session, timeout)})
        if method == 'PLAY':
            start, end = self.rec.start, None
            rng = h.get('range', '')
            if rng.startswith('clock='):
                b, _, e = rng[len('clock='):].partition('-')
                start = clock_secs(b)
                end = clock_secs(e) if e.strip() else None
            else:
                q = parse_qs(urlsplit(url).query)
                if 'starttime' in q:
                    start = clock_secs(q['starttime'][0])
            scale = float(h.get('scale', '1') or 1)
            if scale <= 0:
                scale = 1.0
            fps = self.rec.fps
            first = max(0, min(len(self.rec.frames) - 1, int((start - self.rec.start) * fps)))
            while first > 0 and not self.rec.frames[first][1]:
                first -= 1
            # "laterPlaysFrom": a play after the first joins the camera's
            # pictures where they are, between key frames.
            with self.rec.lock:
                self.rec.plays += 1
                later = self.rec.plays > 1
            if later and self.rec.desc.get('laterPlaysFrom') is not None:
                first = min(len(self.rec.frames) - 1, int(self.rec.desc['laterPlaysFrom']))
            last = len(self.rec.frames)
            if end is not None:
                last = max(first + 1, min(last, int((end - self.rec.start) * fps) + 1))
            # A recorder with gaps sends only what it holds, with RTP times
            # running on across the gaps (the ONVIF replay stream).
            frames = [k for k in range(first, last) if self.rec.recorded(k)]
            if self.rec.records is not None:
                if not frames:
                    entry['answer'] = 457
                    self.rec.log(entry)
                    return self.reply(457, 'Invalid Range', cseq)
                first = frames[0]
            entry['firstFrame'] = first
            self.rec.log(entry)
            seq, rtptime = 1000, VIDEO_RTP_BASE + first * (90000 // fps)
            # udpSource's "rtpInfoSeq": a camera whose RTP-Info names a first
            # number its packets do not continue.
            said = int(self.rec.desc.get('udpSource', {}).get('rtpInfoSeq', -1))
            info = 'url=%strackID=0;seq=%d;rtptime=%d' % (url.split('?')[0].rstrip('/') + '/',
                                                          said if said >= 0 else seq, rtptime)
            if self.rec.audio is not None:
                info += ',url=%strackID=1;seq=%d;rtptime=%d' % (url.split('?')[0].rstrip('/') + '/', seq,
                                                                 AUDIO_RTP_BASE + first * 8000 // fps)
            self.reply(200, 'OK', cseq, {'Session': self.session,
                                        'Range': 'clock=%s-' % clock_text(self.rec.start + first // fps),
                                        'Scale': '%g' % scale,
                                        'RTP-Info': info})
            self.player = threading.Thread(target=self.play, args=(frames, scale, seq, urlsplit(url).path.rstrip('/')),
                                           daemon=True)
            self.player.start()
            return
        if method == 'TEARDOWN':
            self.rec.log(entry)
            self.stop.set()
            self.reply(200, 'OK', cseq, {'Session': self.session})
            raise EOFError
        self.rec.log(entry)
        return self.reply(200, 'OK', cseq, {'Session': self.session})

    @staticmethod
    def rtp_packet(payload, seq, ts, marker, pt=96, channel=0, ssrc=0x1234abcd):
        head = struct.pack('>BBHII', 0x80, (0x80 if marker else 0) | pt, seq & 0xffff, ts & 0xffffffff, ssrc)
        return bytes([0x24, channel]) + struct.pack('>H', len(head) + len(payload)) + head + payload

    def udp_socket(self, host=None):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((host or self.sock.getsockname()[0], 0))
        return sock

    def move_udp_ports(self):
        """udpSource's "every": each medium from a new port, once it is due."""
        every = float(self.rec.desc.get('udpSource', {}).get('every', 0))
        now = time.monotonic()
        if self.udp_moved is None:
            self.udp_moved = now
        if every <= 0 or now - self.udp_moved < every:
            return
        self.udp_moved = now
        for channel in sorted(self.udp):
            if channel % 2 == 0:
                old, address = self.udp[channel]
                sock = self.udp_socket()
                self.udp[channel] = (sock, address)
                self.udp[channel + 1] = (sock, self.udp[channel + 1][1])
                old.close()
        self.rec.log({'fault': 'udpPortChange'})

    def inject(self, packet, n):
        """udpInject's datagrams within picture n, from RTP packet `packet`
        (rtp_packet's) of the video."""
        sock, address = self.udp[0]
        body = packet[4:]
        spoofed = body[:8] + struct.pack('>I', 0x0badf00d) + body[12:]
        other = self.udp_socket()
        elsewhere = self.udp_socket('127.0.0.2')
        try:
            sock.sendto(spoofed, address)
            other.sendto(spoofed, address)
            elsewhere.sendto(body, address)
        finally:
            other.close()
            elsewhere.close()
        self.rec.log({'fault': 'udpInject', 'picture': n, 'packets': 3})

    def send_ahead(self, seq, ts, n):
        """udpSource's "ahead" after picture n: from a port of its own, a
        datagram of the camera's source numbered two past `seq` (the
        camera's next), of the picture's time: a P slice of noise."""
        sock, address = self.udp[0]
        noise = bytes([0x41, 0x9a]) + os.urandom(180)
        head = struct.pack('>BBHII', 0x80, 0x80 | 96, (seq + 2) & 0xffff, ts & 0xffffffff, 0x1234abcd)
        other = self.udp_socket()
        try:
            other.sendto(head + noise, address)
        finally:
            other.close()
        self.rec.log({'fault': 'udpAhead', 'picture': n, 'packets': 1})

    def send_packets(self, packets):
        """Framed packets (rtp_packet's) in one write on the connection, or
        each as a datagram of its medium played over UDP (a medium the
        client did not set up, such as the sound of a client that asked
        for the picture only, sends nothing)."""
        with self.send_lock:
            if not self.udp:
                self.sock.sendall(b''.join(packets))
                return
            self.move_udp_ports()
            for p in packets:
                if p[1] not in self.udp:
                    continue
                sock, address = self.udp[p[1]]
                sock.sendto(p[4:], address)

    def send_rtp(self, payload, seq, ts, marker, pt=96, channel=0, ssrc=0x1234abcd):
        self.send_packets([self.rtp_packet(payload, seq, ts, marker, pt, channel, ssrc)])

    @staticmethod
    def picture_payloads(nals, fragment=1400, codec='h264'):
        """A picture's RTP payloads with their markers: single NAL unit
        packets, and fragmentation units for units larger than `fragment`
        (H.264's FU-A, RFC 6184; H.265's FU, RFC 7798)."""
        h265 = codec == 'h265'
        head = 2 if h265 else 1  # the NAL unit header's bytes
        payloads = []
        for i, nal in enumerate(nals):
            last_nal = i == len(nals) - 1
            if len(nal) <= fragment:
                payloads.append((nal, last_nal))
                continue
            if h265:
                indicator = bytes([(nal[0] & 0x81) | (49 << 1), nal[1]])
                kind = (nal[0] >> 1) & 0x3f
            else:
                indicator = bytes([(nal[0] & 0xe0) | 28])
                kind = nal[0] & 0x1f
            body, pos = nal[head:], 0
            while pos < len(body):
                s_bit = 0x80 if pos == 0 else 0
                e_bit = 0x40 if pos + fragment >= len(body) else 0
                payloads.append((indicator + bytes([s_bit | e_bit | kind]) + body[pos:pos + fragment],
                                 last_nal and e_bit != 0))
                pos += fragment
        return payloads

    def without_first_fragment(self, nals):
        """The payloads of a picture whose slice (its last unit) goes in two
        fragments at least, the first of them lost."""
        payloads = self.picture_payloads(nals, min(1400, max(1, len(nals[-1]) // 2)))
        starts = [i for i, (p, _) in enumerate(payloads) if p[0] & 0x1f == 28 and p[1] & 0x80]
        return payloads[:starts[-1]] + payloads[starts[-1] + 1:]

    def send_endless(self, faults, n, nals, seq, ts):
        """Picture n's units, its slice's first fragment only, then filler
        fragments of it as the "endless" fault says; the next sequence
        number."""
        endless = faults.endless
        payloads = self.picture_payloads(nals, min(1400, max(1, len(nals[-1]) // 2)))
        end = max(i for i, (p, _) in enumerate(payloads) if p[0] & 0x1f == 28 and p[1] & 0x80)
        packets = []
        for payload, _ in payloads[:end + 1]:
            packets.append(self.rtp_packet(payload, seq, ts, False))
            seq += 1
        self.send_packets(packets)
        self.rec.log({'fault': 'endless', 'picture': n})
        slice_nal = nals[-1]
        middle = bytes([(slice_nal[0] & 0xe0) | 28, slice_nal[0] & 0x1f]) + b'\xaa' * 1400
        begin = time.monotonic()
        rate, seconds = float(endless.get('rate', 0)), float(endless['seconds'])
        sent = 0
        while not self.stop.is_set():
            now = time.monotonic() - begin
            if now >= seconds:
                break
            packets = []
            while sent < rate * now:
                packets.append(self.rtp_packet(middle, seq, ts, False))
                seq += 1
                sent += len(middle)
            if packets:
                self.send_packets(packets)
            self.stop.wait(0.02)
        then = endless.get('then')
        if then:
            self.rec.log({'fault': 'endless', 'then': then, 'picture': n})
        if then == 'bye':
            bye = struct.pack('>BBHI', 0x81, 203, 1, 0x1234abcd)
            self.send_packets([b'$\x01' + struct.pack('>H', len(bye)) + bye])
            faults.said_bye = True
        elif then == 'hangUp':
            self.sock.shutdown(socket.SHUT_RDWR)
            faults.said_bye = True
        return seq

    def send_audio(self, k, out, seq):
        """The sound of frame k's time, in 20 ms packets stamped as the out-th
        frame sent (the stream runs on over gaps); the next sequence number."""
        audio, fps = self.rec.audio, self.rec.fps
        begin, end = k * 8000 // fps, (k + 1) * 8000 // fps
        shift = out * 8000 // fps - begin
        for pos in range(begin, min(end, len(audio)), 160):
            self.send_rtp(audio[pos:min(pos + 160, end)], seq, AUDIO_RTP_BASE + pos + shift, False, pt=8, channel=2,
                          ssrc=0x5678cdef)
            seq += 1
        return seq

    def play(self, frames, scale, seq, path):
        fps = self.rec.fps
        # udpSource's "firstAfter": a camera whose first picture goes out that long after PLAY.
        t0 = time.monotonic() + (float(self.rec.desc.get('udpSource', {}).get('firstAfter', 0)) if self.udp else 0)
        # udpSource's "firstAfterFile": nor before that file exists (another
        # sender's first picture went out), however long that takes.
        gate = self.rec.desc.get('udpSource', {}).get('firstAfterFile') if self.udp else None
        if gate:
            while not os.path.exists(gate):
                if self.stop.wait(0.02):
                    return
            t0 = max(t0, time.monotonic())
        audio_seq = seq
        first = frames[0] if frames else 0
        # A live camera: the clip again and again, its times running on.
        loop = bool(self.rec.desc.get('loop')) and frames
        # [[after seconds of play, by seconds], ...]: the camera's clock set
        # (its RTP times move from there on).
        steps = sorted(self.rec.desc.get('clockSteps', []))
        # {"every": n, "by": seconds}: every n-th picture stamped that far off.
        shift = self.rec.desc.get('shift')
        clock = CameraClock(self.rec.desc)
        moved = 0
        # A camera's queue of old frames: this many go out at once, or at
        # burstPace times their pace.
        burst = int(float(self.rec.desc.get('burst', 0)) * fps)
        pace = float(self.rec.desc.get('burstPace', 0))
        inject_every = int(self.rec.desc.get('udpInject', {}).get('every', 0)) if self.udp else 0
        inject_most = int(self.rec.desc.get('udpInject', {}).get('most', 0)) or None
        ahead_every = int(self.rec.desc.get('udpSource', {}).get('ahead', 0)) if self.udp else 0
        # "hangUp": a camera that played to its end once closes its
        # connection; it sends nothing more.
        if self.rec.desc.get('hangUp') and not self.rec.once('playing'):
            self.stop.wait()
            return
        injected = 0
        # udpSource's "ssrcAfter": the video's source from then on (seconds of
        # play), and "ssrcEvery": a new one every so many seconds after it.
        ssrc_after = float(self.rec.desc.get('udpSource', {}).get('ssrcAfter', 0))
        ssrc_every = float(self.rec.desc.get('udpSource', {}).get('ssrcEvery', 0))
        # A recorder whose sound begins later than its picture (at the time
        # asked for, the picture at the key frame before it): the RTP-Info
        # of each track still names its time at the play's start.
        audio_late = int(round(float(self.rec.desc.get('audioLate', 0)) * fps))
        # A camera switched off: once this file exists it sends no picture
        # more, the one going out finished first, and ends as a recording
        # ends (a new play sends none).
        end_file = self.rec.desc.get('endFile')
        # "secondsPerPicture": a time-lapse camera, its pictures (and their
        # RTP times) that many seconds apart.
        every = float(self.rec.desc.get('secondsPerPicture', 0))

        def pictures():
            n = 0
            while True:
                for k in frames:
                    if end_file and os.path.exists(end_file):
                        return
                    yield n, k
                    n += 1
                if not loop:
                    return

        faults = StreamFaults(self.rec.desc, fps)
        if self.rec.codec == 'h265':
            # These make H.264 units and FU-A packets.
            faults.big, faults.lose_every, faults.endless = None, 0, None
        made = 0
        try:
            for n, k in pictures():
                played = max(0, n - burst) / fps / scale
                if pace > 0:
                    played += min(n, burst) / fps / scale / pace
                if every > 0:
                    played = n * every
                if faults.skipped(played):
                    continue
                made += 1
                due = t0 + faults.stalled(played)
                wait = due - time.monotonic()
                if wait > 0 and self.stop.wait(wait):
                    return
                if self.stop.is_set():
                    return
                nals, key = self.rec.frames[k]
                lost = k in self.rec.lost
                while steps and n >= steps[0][0] * fps:
                    moved += int(steps.pop(0)[1] * 90000)
                ts = VIDEO_RTP_BASE + (first + n + self.rec.shifts[k]) * (90000 // fps) + moved
                if every > 0:
                    ts = VIDEO_RTP_BASE + first * (90000 // fps) + int(round(n * every * 90000))
                if shift and n % int(shift['every']) == int(shift['every']) - 1:
                    ts += int(float(shift['by']) * 90000)
                ts = clock.stamp(ts, self.rec.frames[k][1]) & 0xffffffff
                if self.rec.audio is not None and n >= audio_late:
                    audio_seq = self.send_audio(k, first + n, audio_seq)
                if faults.stuck(played):
                    seq = self.send_endless(faults, n, nals, seq, ts)
                    if faults.said_bye:
                        self.stop.wait()
                        return
                    continue
                payloads = self.picture_payloads(faults.h265_units(n, faults.padded(n, key, nals, self.rec), self.rec),
                                                 codec=self.rec.codec)
                if faults.start_lost(n):
                    payloads = self.without_first_fragment(nals)
                    self.rec.log({'fault': 'startLost', 'picture': n})
                # The picture's packets go out in one write.
                packets = []
                ssrc = 0x2345bcde if 0 < ssrc_after <= played else 0x1234abcd
                if ssrc_every > 0 and played >= ssrc_after:
                    ssrc = (ssrc + int((played - ssrc_after) // ssrc_every)) & 0xffffffff
                for payload, marker in payloads:
                    packets.append(self.rtp_packet(payload, seq, ts, marker, ssrc=ssrc))
                    seq += 1
                # A lost picture's packets never arrive; their numbers are used.
                if not lost:
                    within = faults.within(n, self.rec)
                    rest = [] if faults.said_bye and faults.bye_cuts_short else packets[1:]
                    self.send_packets(packets[:1] + within + rest)
                    if inject_every > 0 and n % inject_every == inject_every - 1 and \
                            (inject_most is None or injected < inject_most):
                        with self.send_lock:
                            self.inject(packets[0], n)
                        injected += 1
                    if ahead_every > 0 and n % ahead_every == ahead_every - 1:
                        with self.send_lock:
                            self.send_ahead(seq, ts, n)
                    stray = faults.strayed(n)
                    if stray is not None:
                        self.send_packets([bytes([0x24, stray]) + p[2:] for p in packets])
                        self.rec.log({'fault': 'strayChannel', 'picture': n, 'packets': len(packets)})
                else:
                    with self.send_lock:
                        self.skipped.extend(range(seq - len(packets), seq))
                if faults.filler(n):
                    self.send_packets([self.rtp_packet(FILLER_UNIT, seq, ts, True)])
                    seq += 1
                    self.rec.log({'fault': 'filler', 'picture': n})
                self.rec.sent(path, k)
                if faults.said_bye:
                    # The camera said goodbye: it sends nothing more.
                    self.stop.wait()
                    return
            if self.rec.desc.get('hangUp'):
                # At once, no BYE: what it sent last may still wait at the client.
                self.sock.shutdown(socket.SHUT_RDWR)
            self.rec.log({'played': made})
            if self.rec.desc.get('hangUp'):
                self.stop.wait()
                return
            if self.rec.desc.get('hold'):
                # A camera that goes quiet without ending the session.
                self.stop.wait()
                return
            # The recording ends: RTCP BYE, as recorders say it.
            bye = struct.pack('>BBHI', 0x81, 203, 1, 0x1234abcd)
            self.send_packets([b'$\x01' + struct.pack('>H', len(bye)) + bye])
            if self.rec.audio is not None:
                bye = struct.pack('>BBHI', 0x81, 203, 1, 0x5678cdef)
                self.send_packets([b'$\x03' + struct.pack('>H', len(bye)) + bye])
        except OSError:
            pass


def main(port, description, host='127.0.0.1'):
    with open(description) as f:
        desc = json.load(f)
    open(desc['log'], 'a').close()
    rec = Recorder(desc)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((host, port))
    srv.listen(256)
    print('listening', flush=True)
    while True:
        sock, _ = srv.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        Connection(rec, sock).start()
