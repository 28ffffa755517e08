#!/usr/bin/python3
"""The site mix of scripts/soak (scripts/soak --site): one koravel-server for
a long run with what a site has, all on loopback, and what must always hold
checked all along and printed as a table at the end.

Cameras (each an RTSP camera of tests/support/peers/rtsp_server.py playing a
generated clip again and again, unless said otherwise):
  tcp      RTSP over TCP, with B-frames
  udp      RTSP over UDP, with B-frames
  4k       3840 x 2160, its key frames padded to 2 MB
  burst    holds its pictures for 3 s every 40 s, then sends them at once
  drift    its clock runs 15 % fast
  dropout  gone for a minute (its server stopped, then started again)
  oversize every fourth key frame padded to 20 MB, over what a camera's
           frames may be: it and the pictures after it are lost, counted
  mjpeg    MJPEG over HTTP (served here, each picture counted) with a WAV
           microphone (ffmpeg)
Besides: 20 live viewers that come and go, one slow viewer that reads 4 kB a
second for the whole run, a flood of connections from 127.0.0.2 and a crowd
from 200 addresses (127.0.1.x) that hold slow heads and silent connections
and open them again when closed, an archive on a 256 MB tmpfs, below its size
limit (it fills and its cleanup of a full disk runs), whose folders are made
unwritable for 10 s every 90 s (as root the server runs as nobody for that),
and koravel-relay with the server's account and a viewer logging in through it
every 20 s (when the relay is built). The tmpfs needs root; without it the
archive is a plain folder and the table says so. The cameras stop before the
server does, so that what they sent has reached it.

What must hold, checked all along, without allowances:
  frames     of each camera: every picture it sent reached the server (the
             camera's count against the server's ledger: received), and every
             picture received is recorded or lost at a stage that counted it
             (received = recorded + the losses of the source, the stream and
             the record, exactly); a line of the camera's count that cannot be
             read, or a camera whose pictures could not be counted, fails
  clock      every record lies within 2 s of the wall clock: it does not
             begin before the run, its newest frame is never ahead of the
             clock at any poll, nor its end when it is seen closed
  writing    no camera said to be recording (archive_status: "recording")
             had nothing recorded for 10 s or more at that time
  answered   another address (127.0.0.3) always had /status answered in 1 s
  flat       threads, descriptors and memory after the settling time: the
             mean of the last third of the samples at most 10 % above the
             first third's (descriptors: 10 % and 16 more); too few samples
             fail

Usage: soak_site.py SERVER SECONDS [SETTLE]. Exits 1 when an invariant did
not hold or the server died or did not stop cleanly; the work folder is kept
then (its path is printed).
"""
import json
import os
import pwd
import random
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = os.path.join(ROOT, 'tests', 'support', 'peers')
PYTHON = '/usr/bin/python3'


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, what, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            socket.create_connection(('127.0.0.1', port), 1).close()
            return
        except OSError:
            time.sleep(0.2)
    raise RuntimeError('%s did not listen on port %d' % (what, port))


def log(text):
    print('soak: ' + text, flush=True)


# ---- the invariants, on what was gathered (soak_site_test.py feeds each a fault)

CLOCK_SLACK_MS = 2000


def clock_fault(begin, newest, now_ms, start_ms):
    """Why a record is off the wall clock, or None: it begins before the
    run, or its newest frame (its end once closed) is ahead of the clock
    when it is read."""
    if begin < start_ms - CLOCK_SLACK_MS:
        return 'begins %.1f s before the run' % ((start_ms - begin) / 1000.0)
    if newest > now_ms + CLOCK_SLACK_MS:
        return 'its newest frame is %.1f s ahead of the clock' % ((newest - now_ms) / 1000.0)
    return None


def count_sent(lines, until_mono):
    """The pictures of a camera's count ("<path> <number> <monotonic s>"
    a line) sent up to until_mono, and the lines that could not be read."""
    sent = unreadable = 0
    for line in lines:
        if not line.strip():
            continue
        try:
            if float(line.split()[2]) <= until_mono:
                sent += 1
        except (IndexError, ValueError):
            unreadable += 1
    return sent, unreadable


def frames_verdict(sent, unreadable, ledger):
    """('held' or 'FAILED', detail) of one camera: sent is what the camera
    counted (None: not counted), ledger what the server says of it
    (ledger_of), None when it said nothing."""
    problems = []
    if unreadable:
        problems.append('%d lines of its count could not be read' % unreadable)
    if sent is None:
        problems.append('what it sent was not counted')
    if ledger is None:
        problems.append('the server gave no ledger of it')
    if problems:
        return 'FAILED', '; '.join(problems)
    lost = sum(ledger['lost'].values())
    detail = 'sent %d, received %d, recorded %d, lost %d (%s)' % (
        sent, ledger['received'], ledger['recorded'], lost,
        ', '.join('%s %d' % kv for kv in sorted(ledger['lost'].items()) if kv[1]) or 'none')
    if sent != ledger['received']:
        return 'FAILED', detail + ': %d sent did not reach the server' % (sent - ledger['received'])
    if ledger['received'] != ledger['recorded'] + lost:
        return 'FAILED', detail + ': %d unaccounted' % (ledger['received'] - ledger['recorded'] - lost)
    return 'held', detail


def ledger_of(entry):
    """The ledger of a camera's /streams/info entry: {"received", "recorded",
    "lost": {"<stage>.<cause>": n}}, or None when it has none."""
    ledger = (entry or {}).get('ledger')
    if not isinstance(ledger, dict):
        return None
    try:
        lost = {}
        for stage, causes in (ledger.get('lost') or {}).items():
            for cause, n in causes.items():
                lost['%s.%s' % (stage, cause)] = int(n)
        return {'received': int(ledger['received']), 'recorded': int(ledger['recorded']), 'lost': lost}
    except (KeyError, TypeError, ValueError, AttributeError):
        return None


def flat_rows(samples, settle):
    """The flat rows of the samples (s since start, rss kB, fds, threads)."""
    after = [r for r in samples if r[0] >= settle]
    k = len(after) // 3
    if k < 1:
        return [('flat', 'server', 'FAILED', '%d samples after %d s: too few to tell' % (len(after), settle))]

    def mean(rows_, i):
        return sum(r[i] for r in rows_) / float(len(rows_))
    rows = []
    first, last = after[:k], after[-k:]
    for i, what, extra in ((1, 'memory', 0), (2, 'descriptors', 16), (3, 'threads', 0)):
        a, b = mean(first, i), mean(last, i)
        held = b <= a * 1.10 + extra
        unit = ' MB' if i == 1 else ''
        scale = 1024.0 if i == 1 else 1.0
        rows.append(('flat', what, 'held' if held else 'FAILED',
                     '%.1f -> %.1f%s (%+.1f %%)' % (a / scale, b / scale, unit, (b - a) * 100 / max(a, 1))))
    return rows


def answered_row(probes):
    slow = [t for _, t in probes if t is None or t > 1]
    worst = max((t if t is not None else 99 for _, t in probes), default=0)
    return ('answered', '127.0.0.3', 'held' if probes and not slow else 'FAILED',
            '%d probes, %d over 1 s or unanswered, slowest %.2f s' % (len(probes), len(slow), worst))


class Site:
    def __init__(self, server, duration, settle):
        self.server_bin = server
        self.build = os.path.dirname(os.path.dirname(server))
        self.duration = duration
        self.settle = settle
        self.work = tempfile.mkdtemp(prefix='koravel-site.')
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.groups = []  # process groups of the peers
        self.root = os.geteuid() == 0
        # As root the server runs as nobody, so that a folder's mode keeps it out.
        self.user = pwd.getpwnam('nobody') if self.root else None
        self.tmpfs = False
        self.pid = None
        self.start_wall = time.time()
        # Results, under self.lock.
        self.records = {}     # archive row id -> [camera id, begin ms, end ms, frames]
        self.said = {}        # camera id -> [(wall ms, said to be recording)]
        self.clock_bad = []   # texts
        self.silent = []      # (camera, seconds) spells said recording with nothing written
        self.probes = []      # (wall s, seconds or None)
        self.samples = []     # (s since start, rss kB, fds, threads)
        self.info = {}        # camera id -> its latest /streams/info entry
        self.viewed = [0, 0]  # viewers that got video, viewers in all
        self.relay_logins = [0, 0]
        self.flood = [0, 0]   # connections made, refused or failed
        self.crowd = [0, 0]   # the crowd's connections made, and closed by the server
        self.slow_read = 0    # bytes the slow viewer read
        self.clock_seen = set()  # rows already named off the clock
        self.readonly = 0
        self.notes = []

    # ---- processes

    def peer(self, name, argv, **kw):
        out = open(os.path.join(self.work, name + '.out'), 'ab')
        p = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, start_new_session=True, **kw)
        self.groups.append(p.pid)
        return p

    def end_group(self, p):
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        p.wait()

    def cleanup(self, keep):
        for g in self.groups:
            try:
                os.killpg(g, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        if self.tmpfs:
            if keep:  # the rows, for what the table said
                for name in ('archive.db', 'archive.db-wal'):
                    if os.path.exists(os.path.join(self.archive, name)):
                        shutil.copy(os.path.join(self.archive, name), os.path.join(self.work, name))
            subprocess.call(['umount', '-l', self.archive])
        if keep:
            log('the work folder is kept: ' + self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    # ---- the site

    def ffmpeg(self, args, out):
        subprocess.check_call(['ffmpeg', '-v', 'error', '-nostdin', '-y'] + args + [out])

    def make_clips(self):
        clip = os.path.join(self.work, 'clip.mp4')
        self.ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25', '-t', '10', '-c:v', 'libx264',
                     '-preset', 'veryfast', '-bf', '2', '-g', '25', '-pix_fmt', 'yuv420p'], clip)
        big = os.path.join(self.work, 'clip4k.mp4')
        self.ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=3840x2160:rate=10', '-t', '4', '-c:v', 'libx264',
                     '-preset', 'ultrafast', '-bf', '2', '-g', '20', '-b:v', '8M', '-pix_fmt', 'yuv420p'], big)
        frames = os.path.join(self.work, 'mjpeg')
        os.mkdir(frames)
        self.ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=10', '-t', '10', '-q:v', '6'],
                    os.path.join(frames, '%03d.jpg'))
        self.jpegs = [open(os.path.join(frames, n), 'rb').read() for n in sorted(os.listdir(frames))]
        return clip, big

    def rtsp_camera(self, name, clip, fps, extra, port=None):
        port = port or free_port()
        desc = {'clip': clip, 'clipStart': '20250101T000000Z', 'fps': fps, 'loop': True,
                'endFile': os.path.join(self.work, 'cameras-off'),
                'log': os.path.join(self.work, name + '.requests'),
                'sendLog': os.path.join(self.work, name + '.sent')}
        desc.update(extra)
        path = os.path.join(self.work, name + '.json')
        with open(path, 'w') as f:
            json.dump(desc, f)
        p = self.peer(name, [PYTHON, os.path.join(PEERS, 'rtsp_server.py'), str(port), '', '', '0', '0', '0', '0',
                             '0', '0', path])
        wait_port(port, name)
        return p, port

    def ffmpeg_camera(self, name, args, path):
        """ffmpeg serving one client per run, started again after each."""
        port = free_port()
        cmd = ('while :; do ffmpeg -v error -nostdin %s -listen 1 http://127.0.0.1:%d%s || sleep 0.5; done'
               % (args, port, path))
        self.peer(name, ['bash', '-c', cmd])
        return 'http://127.0.0.1:%d%s' % (port, path)

    def mjpeg_camera(self, name, fps):
        """An MJPEG camera over HTTP served here: one client at a time, each
        picture counted (as rtsp_server.py counts) once its last byte is out."""
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(('127.0.0.1', 0))
        listener.listen(4)
        listener.settimeout(0.5)
        port = listener.getsockname()[1]
        sent_log = os.path.join(self.work, name + '.sent')
        cam_stop = threading.Event()

        def serve(conn):
            conn.settimeout(10)
            try:
                conn.recv(4096)  # the request head
                conn.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=kvframe\r\n\r\n')
                n, next_at = 0, time.monotonic()
                with open(sent_log, 'a') as out:
                    while not cam_stop.is_set():
                        jpeg = self.jpegs[n % len(self.jpegs)]
                        conn.sendall(b'--kvframe\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n'
                                     % len(jpeg) + jpeg + b'\r\n')
                        out.write('/video.mjpg %d %.6f\n' % (n, time.monotonic()))
                        out.flush()
                        n += 1
                        next_at += 1.0 / fps
                        cam_stop.wait(max(0.0, next_at - time.monotonic()))
            except OSError:
                pass
            finally:
                conn.close()

        def run():
            while not cam_stop.is_set():
                try:
                    conn, _ = listener.accept()
                except socket.timeout:
                    continue
                except OSError:
                    return
                threading.Thread(target=serve, args=(conn,), daemon=True).start()
            listener.close()
        threading.Thread(target=run, daemon=True).start()
        return 'mjpeg://127.0.0.1:%d/video.mjpg' % port, sent_log, cam_stop

    def relay(self, config):
        relay_bin = os.path.join(self.build, 'bin', 'koravel-relay')
        if not os.access(relay_bin, os.X_OK):
            self.notes.append('relay: not run (%s is not built)' % relay_bin)
            return None
        d = os.path.join(self.work, 'relay')
        os.mkdir(d)
        ca, leaf = os.path.join(d, 'ca'), os.path.join(d, 'leaf')
        with open(os.path.join(d, 'san.cnf'), 'w') as f:
            f.write('subjectAltName=DNS:localhost,IP:127.0.0.1\n')
        for argv in (['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=soak CA',
                      '-keyout', ca + '.key', '-out', ca + '.pem'],
                     ['openssl', 'req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost',
                      '-keyout', leaf + '.key', '-out', leaf + '.csr'],
                     ['openssl', 'x509', '-req', '-in', leaf + '.csr', '-CA', ca + '.pem', '-CAkey', ca + '.key',
                      '-CAcreateserial', '-days', '2', '-extfile', os.path.join(d, 'san.cnf'), '-out', leaf + '.pem']):
            subprocess.check_call(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        uin, password, secret = 90, 'acc0unt-pw', 'v1ewer-secret'
        accounts = os.path.join(d, 'accounts')
        subprocess.run([relay_bin, 'passwd', accounts, str(uin)], input=('%s\n%s\n' % (password, secret)).encode(),
                       check=True, stdout=subprocess.DEVNULL)
        port = free_port()
        self.peer('relay', [relay_bin, '--listen', '127.0.0.1:%d' % port, '--cert', leaf + '.pem', '--key',
                            leaf + '.key', '--accounts', accounts, '--stats-dir', d, '--server-limit', '10'])
        wait_port(port, 'relay')
        config['account'] = {'uin': uin, 'password': password, 'email': 'soak@example.com'}
        config['network'] = {'koravelProxyHost': 'localhost', 'koravelProxyPort': port,
                             'koravelProxyTimerPeriod': 200, 'koravelProxyReconnectTimeout': 1000}
        return {'port': port, 'uin': uin, 'secret': secret, 'ca': ca + '.pem'}

    def build_site(self):
        clip, big = self.make_clips()
        self.archive = os.path.join(self.work, 'archive')
        os.mkdir(self.archive)
        if self.root:
            self.tmpfs = subprocess.call(['mount', '-t', 'tmpfs', '-o', 'size=256m,mode=0700,uid=%d,gid=%d'
                                          % (self.user.pw_uid, self.user.pw_gid), 'tmpfs', self.archive]) == 0
        if not self.tmpfs:
            self.notes.append('archive: a plain folder, not a tmpfs that fills (needs root)')
        stalls = [[at, 3] for at in range(40, 100000, 40)]
        self.cams = {}
        specs = [
            (1, 'tcp', clip, 25, {}, 'tcp'),
            (2, 'udp', clip, 25, {}, 'udp'),
            (3, '4k', big, 10, {'bigKeyFrames': {'bytes': 2000000, 'every': 1}}, 'tcp'),
            (4, 'burst', clip, 25, {'burst': 3, 'stalls': stalls}, 'tcp'),
            (5, 'drift', clip, 25, {'clockRate': 1.15}, 'tcp'),
            (6, 'dropout', clip, 25, {}, 'tcp'),
            (8, 'oversize', clip, 25, {'bigKeyFrames': {'bytes': 20000000, 'every': 4}}, 'tcp'),
        ]
        cameras = []
        for cid, name, c, fps, extra, transport in specs:
            p, port = self.rtsp_camera(name, c, fps, extra)
            self.cams[cid] = {'name': name, 'fps': fps, 'proc': p, 'port': port, 'clip': c, 'extra': extra,
                              'sent': [os.path.join(self.work, name + '.sent')]}
            cameras.append({'id': cid, 'name': name, 'url': 'rtsp://127.0.0.1:%d/video' % port,
                            'rtspTransport': transport})
        video, sent_log, cam_stop = self.mjpeg_camera('mjpeg', 10)
        audio = self.ffmpeg_camera('mjpeg-sound', '-re -f lavfi -i sine=frequency=440:sample_rate=16000 '
                                   '-c:a pcm_s16le -f wav', '/audio.wav')
        self.cams[7] = {'name': 'mjpeg', 'fps': 10, 'sent': [sent_log], 'stop': cam_stop}
        cameras.append({'id': 7, 'name': 'mjpeg', 'url': video, 'audioUrl': audio, 'useSound': True})
        for c in cameras:
            c.update({'archiveId': 0, 'recordType': 'continuous', 'usePtz': False})
            c.setdefault('useSound', False)
        self.port = free_port()
        self.token = 'soak-%d' % os.getpid()
        self.log_file = os.path.join(self.work, 'camcore.log')
        config = {
            'logs': {'profile': {'rules': [{'level': 'warn', 'out': [{'file': self.log_file}]}]}},
            'system': {'mediaRoot': os.path.join(self.work, 'media')},
            'localView': {'useLocalView': True, 'address': '127.0.0.1', 'streamerPort': self.port,
                          'passwordHash': self.token, 'limit': 256, 'liveLimit': 160},
            # A limit the tmpfs cannot hold: the disk fills before it is reached.
            'archive': {'id': 0, 'path': self.archive, 'sizeLimit': 1024, 'sizeToCleanup': 64,
                        'criticalAvailDiskSpace': 16, 'maxFragmentDuration': 30},
            'cameras': cameras,
        }
        self.relay_info = self.relay(config)
        os.makedirs(os.path.join(self.work, 'data', 'KoravelServer'))
        os.makedirs(os.path.join(self.work, 'media'))
        os.makedirs(os.path.join(self.work, 'run'), mode=0o700)
        self.config = os.path.join(self.work, 'camcored.config')
        with open(self.config, 'w') as f:
            json.dump(config, f, indent=1)
        os.chmod(self.config, 0o600)
        if self.user:
            for dirpath, dirs, files in os.walk(self.work):
                for name in dirs + files + ['.']:
                    os.lchown(os.path.join(dirpath, name), self.user.pw_uid, self.user.pw_gid)

    def start_server(self):
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.work, 'data'),
                   XDG_RUNTIME_DIR=os.path.join(self.work, 'run'))
        if self.relay_info:
            env['KORAVEL_OPENSSL_CA_FILE'] = self.relay_info['ca']
        out = open(os.path.join(self.work, 'server.log'), 'ab')
        argv = [self.server_bin, '-c', self.config]
        if self.user:
            argv = ['setpriv', '--reuid=%d' % self.user.pw_uid, '--regid=%d' % self.user.pw_gid, '--clear-groups',
                    '--'] + argv
        self.server = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=env)
        self.pid = self.server.pid
        end = time.monotonic() + 120
        while time.monotonic() < end:
            if self.server.poll() is not None:
                raise RuntimeError('the server ended at start: see ' + os.path.join(self.work, 'server.log'))
            if self.answers('/status', timeout=2):
                return
            time.sleep(0.3)
        raise RuntimeError('the server did not answer within 120 s')

    def url(self, path):
        return 'http://127.0.0.1:%d%s%sauthToken=%s' % (self.port, path, '&' if '?' in path else '?', self.token)

    def answers(self, path, timeout=10):
        try:
            with urllib.request.urlopen(self.url(path), timeout=timeout) as r:
                return r.status == 200
        except OSError:
            return False

    def get(self, path, timeout=10):
        try:
            with urllib.request.urlopen(self.url(path), timeout=timeout) as r:
                return json.loads(r.read() or b'null') if r.status == 200 else None
        except (OSError, ValueError):
            return None

    # ---- what comes and goes

    def loop(self, every, work, first=0.0):
        def run():
            if self.stop.wait(first):
                return
            while not self.stop.is_set():
                try:
                    work()
                except Exception as e:  # a failed round is noted, the loop goes on
                    with self.lock:
                        self.notes.append('%s: %s' % (work.__name__, e))
                if self.stop.wait(every):
                    return
        t = threading.Thread(target=run, daemon=True)
        t.start()
        return t

    def viewer(self, n):
        rnd = random.Random(n)

        def run():
            while not self.stop.is_set():
                cid = rnd.choice(sorted(self.cams))
                seconds = rnd.uniform(2, 15)
                got = 0
                try:
                    with urllib.request.urlopen(self.url('/flv/live?camera=%d' % cid), timeout=10) as r:
                        end = time.monotonic() + seconds
                        while time.monotonic() < end and not self.stop.is_set():
                            chunk = r.read(65536)
                            if not chunk:
                                break
                            got += len(chunk)
                except Exception:  # refused, cut off: the viewer comes again
                    pass
                with self.lock:
                    self.viewed[1] += 1
                    self.viewed[0] += got > 4096
                self.stop.wait(rnd.uniform(0, 5))
        threading.Thread(target=run, daemon=True).start()

    def flooder(self):
        """Connections from 127.0.0.2: up to 200 held open and idle, and
        others opened and closed as fast as they go."""
        held = []

        def connect():
            s = socket.socket()
            s.settimeout(2)
            s.bind(('127.0.0.2', 0))
            try:
                s.connect(('127.0.0.1', self.port))
                with self.lock:
                    self.flood[0] += 1
                return s
            except OSError:
                s.close()
                with self.lock:
                    self.flood[1] += 1
                return None

        def run():
            while not self.stop.is_set():
                s = connect()
                if s and len(held) < 200:
                    s.sendall(b'GET /status HTTP/1.1\r\nHost: x\r\n')  # and never the end of the head
                    held.append(s)
                elif s:
                    s.close()
                if len(held) >= 200 and random.random() < 0.05:
                    held.pop(0).close()
                time.sleep(0.01)
            for s in held:
                s.close()
        threading.Thread(target=run, daemon=True).start()

    def slow_viewer(self):
        """One live view of the tcp camera read at 4 kB a second for the whole
        run: its skips are its own and change no figure of the camera's."""
        def run():
            while not self.stop.is_set():
                try:
                    with urllib.request.urlopen(self.url('/flv/live?camera=1'), timeout=30) as r:
                        while not self.stop.is_set():
                            chunk = r.read(4096)
                            if not chunk:
                                break
                            with self.lock:
                                self.slow_read += len(chunk)
                            self.stop.wait(1)
                except Exception:  # cut off: it comes again
                    self.stop.wait(1)
        threading.Thread(target=run, daemon=True).start()

    def crowd_of_small_clients(self, addresses=200, each=5):
        """From 127.0.1.1 to 127.0.1.<addresses>, `each` connections per
        address, half of them sending the start of a request head a byte at a
        time and never its end, half silent; one the server closes is opened
        again."""
        def client(address, slow):
            while not self.stop.is_set():
                s_ = socket.socket()
                s_.settimeout(2)
                try:
                    s_.bind((address, 0))
                    s_.connect(('127.0.0.1', self.port))
                    with self.lock:
                        self.crowd[0] += 1
                    head = b'GET /status HTTP/1.1\r\nHost: crowd\r\nX-Slow: '
                    i = 0
                    while not self.stop.is_set():
                        if slow:
                            s_.sendall(head[i % len(head):i % len(head) + 1] if i < len(head) else b'a')
                            i += 1
                        s_.settimeout(1)
                        try:
                            if s_.recv(4096) == b'':
                                break  # closed by the server
                        except socket.timeout:
                            pass
                except OSError:
                    pass
                finally:
                    s_.close()
                with self.lock:
                    self.crowd[1] += 1
                self.stop.wait(0.5)
        for a in range(1, addresses + 1):
            for k in range(each):
                threading.Thread(target=client, args=('127.0.1.%d' % a, k % 2 == 0), daemon=True).start()

    def probe(self):
        t0 = time.monotonic()
        r = subprocess.run(['curl', '-s', '-o', '/dev/null', '-w', '%{http_code}', '-m', '10', '--interface',
                            '127.0.0.3', self.url('/status')], capture_output=True, text=True)
        took = time.monotonic() - t0
        with self.lock:
            self.probes.append((time.time(), took if r.stdout.strip() == '200' else None))

    def relay_viewer(self):
        if not self.relay_info:
            return
        r = subprocess.run([PYTHON, os.path.join(PEERS, 'cloud_viewer.py'), '--port', str(self.relay_info['port']),
                            '--relay-uin', str(self.relay_info['uin']), '--relay-secret', self.relay_info['secret'],
                            '--ca', self.relay_info['ca'], '--send', '2:', '--idle-ms', '5000', '--seconds', '15'],
                           capture_output=True, text=True, timeout=60)
        ok = False
        try:
            v = json.loads(r.stdout.strip().splitlines()[-1])
            ok = str(v.get('relay')) == '200' and len(v.get('replies', [])) >= 1
        except (ValueError, IndexError):
            pass
        with self.lock:
            self.relay_logins[1] += 1
            self.relay_logins[0] += ok

    def readonly_spell(self):
        """The archive's folders made unwritable for 10 s (the files open
        for writing stay so)."""
        folders = [d for d, _, _ in os.walk(self.archive)]
        for d in folders:
            os.chmod(d, 0o500)
        with self.lock:
            self.readonly += 1
        self.stop.wait(10)
        for d in folders:
            os.chmod(d, 0o700)

    def dropout(self):
        cam = self.cams[6]
        self.end_group(cam['proc'])
        log('camera dropout is gone for a minute')
        self.stop.wait(60)
        name = 'dropout-%d' % len(cam['sent'])
        cam['proc'], _ = self.rtsp_camera(name, cam['clip'], cam['fps'], cam['extra'], port=cam['port'])
        cam['sent'].append(os.path.join(self.work, name + '.sent'))
        log('camera dropout is back')

    def cameras_off(self):
        """The cameras stop sending (each after the picture going out), and
        the server is given until its ledger stands still to take in what
        they sent: what a camera counted is then what reached the server."""
        open(os.path.join(self.work, 'cameras-off'), 'w').close()
        for cam in self.cams.values():
            if 'stop' in cam:
                cam['stop'].set()
        last, still = None, 0
        end = time.monotonic() + 60
        while time.monotonic() < end and still < 3:
            time.sleep(1)
            info = self.get('/streams/info')
            now = [ledger_of(c) for c in info] if isinstance(info, list) else None
            still = still + 1 if now is not None and now == last else 0
            last = now

    # ---- what is checked

    def open_fragment(self, rid):
        """What an open fragment holds so far, from its index file (24 bytes a
        frame, the frame's time at offset 8): the time of its newest frame and
        its frames, or None."""
        path = os.path.join(self.archive, str(rid // 1000), '%d_idx' % rid)
        try:
            with open(path, 'rb') as f:
                size = f.seek(0, os.SEEK_END) // 24 * 24
                if size == 0:
                    return None
                f.seek(size - 24)
                item = f.read(24)
        except OSError:  # gone: closed and removed since the rows were read
            return None
        return struct.unpack_from('<q', item, 8)[0], size // 24

    def poll_archive(self):
        """The archive's rows (one a fragment: its camera, times and frames),
        kept as they come: the cleanup of a full disk takes them away again,
        a fragment sometimes within a second of its close. An open fragment
        (its row's end still 0) counts up to its newest frame on disk, so that
        one removed before a poll saw it closed still counts what it held."""
        now_ms = int(time.time() * 1000)
        db = os.path.join(self.archive, 'archive.db')
        if not os.path.exists(db):
            return
        c = sqlite3.connect('file:%s?mode=ro' % db, uri=True, timeout=5)
        try:
            rows = c.execute('select id, streamId, beginTime, endTime, frameCount from archive').fetchall()
        finally:
            c.close()
        with self.lock:
            for rid, cid, begin, end, frames in rows:
                if cid not in self.cams or begin is None:
                    continue
                closed = bool(end)
                newest = end
                if not closed:
                    so_far = self.open_fragment(rid)
                    newest = max(begin, so_far[0]) if so_far else begin
                    # Its span for the holes of the writing check, up to now.
                    end, frames = (min(newest, now_ms), so_far[1]) if so_far else (begin, 0)
                frames = frames or 0
                # Every row at every poll: its newest frame (its end once
                # closed) is never ahead of the clock; named once a row.
                fault = clock_fault(begin, newest, now_ms, self.start_wall * 1000)
                if fault and rid not in self.clock_seen:
                    self.clock_seen.add(rid)
                    self.clock_bad.append('%s record %d %s (%d..%d ms, read at %d)' % (
                        self.cams[cid]['name'], rid, fault, begin, newest, now_ms))
                known = self.records.get(rid)
                if known is None:
                    self.records[rid] = [cid, begin, end, frames]
                elif closed:  # the row's own end and count hold once it is closed
                    known[2], known[3] = end, frames
                else:
                    known[2], known[3] = max(known[2], end), max(known[3], frames)

    def watch_streams(self):
        """What the server says of each camera: whether it is recording (its
        archive_status: a frame written within the last 5 s and none failing)
        and the frames it did not keep (/streams/info)."""
        info = self.get('/streams/info')
        status = self.get('/plugin/archive_status')
        now_ms = int(time.time() * 1000)
        recording = {}
        try:
            for archive in json.loads(status['args']['response'])['archives']:
                for cid, qualities in (archive.get('streams') or {}).items():
                    recording[int(cid)] = any(q.get('recording') for q in qualities.values())
        except (TypeError, KeyError, ValueError, AttributeError):
            recording = None
        with self.lock:
            for cam in info if isinstance(info, list) else []:
                if cam.get('id') in self.cams:
                    self.info[cam['id']] = cam
            if recording is not None:
                for cid in self.cams:
                    self.said.setdefault(cid, []).append((now_ms, recording.get(cid, False)))

    def sample(self):
        try:
            rss = 0
            with open('/proc/%d/smaps_rollup' % self.pid) as f:
                for line in f:
                    if line.startswith('Rss:'):
                        rss = int(line.split()[1])
            fds = len(os.listdir('/proc/%d/fd' % self.pid))
            with open('/proc/%d/status' % self.pid) as f:
                threads = int(next(l for l in f if l.startswith('Threads:')).split()[1])
        except (OSError, StopIteration, ValueError):
            return
        with self.lock:
            self.samples.append((time.time() - self.start_wall, rss, fds, threads))

    # ---- the verdict

    def sent_pictures(self, cid):
        """What the camera counted it sent (None: not counted) and the lines
        of its count that could not be read."""
        files = self.cams[cid]['sent']
        if not files:
            return None, 0
        n = unreadable = 0
        for path in files:
            try:
                with open(path) as f:
                    sent, bad = count_sent(f, self.stopped_mono)
            except OSError:
                return None, unreadable
            n += sent
            unreadable += bad
        return n, unreadable

    def silent_spells(self, cid, stop_ms):
        """The longest time the camera was said to be recording while no
        record of it covered the time, in seconds."""
        spans = sorted((r[1], r[2]) for r in self.records.values() if r[0] == cid)
        holes, last = [], self.start_wall * 1000
        for begin, end in spans:
            if begin > last:
                holes.append((last, begin))
            last = max(last, end)
        holes.append((last, stop_ms))
        worst = 0
        for a, b in holes:
            # The said-recording samples in the hole, 10 s or more after its start.
            for t, said in self.said.get(cid, []):
                if said and a + 10000 <= t < b:
                    worst = max(worst, (t - a) / 1000.0)
        return worst

    def table(self):
        rows = []
        stop_ms = self.stopped_wall * 1000
        for cid in sorted(self.cams):
            sent, unreadable = self.sent_pictures(cid)
            result, detail = frames_verdict(sent, unreadable, ledger_of(self.info.get(cid)))
            mine = [r for r in self.records.values() if r[0] == cid]
            rows.append(('frames', self.cams[cid]['name'], result, '%s; %d records seen' % (detail, len(mine))))
        rows.append(('clock', 'all', 'held' if not self.clock_bad else 'FAILED',
                     '%d of %d records off the wall clock%s' % (len(self.clock_bad), len(self.records),
                                                               (': ' + '; '.join(self.clock_bad[:3]))
                                                               if self.clock_bad else '')))
        spells = {cid: self.silent_spells(cid, stop_ms) for cid in self.cams}
        bad = {cid: q for cid, q in spells.items() if q > 0}
        rows.append(('writing', 'all', 'held' if not bad else 'FAILED',
                     'longest said recording with nothing recorded (10 s and more): ' +
                     (', '.join('%s %.0f s' % (self.cams[c]['name'], q) for c, q in sorted(bad.items()))
                      if bad else 'none')))
        rows.append(answered_row(self.probes))
        rows.extend(flat_rows(self.samples, self.settle))
        rows.append(('(load)', 'viewers', '', '%d of %d views got video; the slow one read %d kB'
                     % (self.viewed[0], self.viewed[1], self.slow_read // 1024)))
        rows.append(('(load)', 'crowd', '', '%d connections from 200 addresses, %d of them closed by the server'
                     % tuple(self.crowd)))
        rows.append(('(load)', 'flood', '', '%d connections from 127.0.0.2, %d refused or failed' % tuple(self.flood)))
        rows.append(('(load)', 'relay', '', ('%d of %d viewer logins answered' % tuple(self.relay_logins))
                     if self.relay_info else 'not run'))
        rows.append(('(load)', 'archive', '', '%s, %d spells of 10 s unwritable'
                     % ('a 256 MB tmpfs' if self.tmpfs else 'a plain folder', self.readonly)))
        return rows

    def run(self):
        self.build_site()
        self.start_server()
        self.start_wall = time.time()
        log('koravel-server pid %d on port %d, %d cameras, %d s, flat after %d s; work folder %s'
            % (self.pid, self.port, len(self.cams), self.duration, self.settle, self.work))
        for n in range(20):
            self.viewer(n)
        self.flooder()
        self.crowd_of_small_clients()
        self.slow_viewer()
        self.loop(2, self.probe)
        self.loop(5, self.watch_streams, first=30)
        self.loop(2, self.poll_archive)
        self.loop(10, self.sample)
        self.loop(20, self.relay_viewer, first=15)
        self.loop(90, self.readonly_spell, first=60)
        self.loop(100000, self.dropout, first=min(120, self.duration / 3))
        end = time.monotonic() + self.duration
        died = False
        while time.monotonic() < end:
            if self.server.poll() is not None:
                died = True
                break
            time.sleep(1)
            elapsed = int(time.time() - self.start_wall)
            if elapsed % 60 == 0:
                with self.lock:
                    s = self.samples[-1] if self.samples else (0, 0, 0, 0)
                log('%4d s: RSS %.1f MB, %d descriptors, %d threads' % (elapsed, s[1] / 1024.0, s[2], s[3]))
        self.stop.set()
        failed = died
        if not died:
            self.cameras_off()
        self.stopped_mono, self.stopped_wall = time.monotonic(), time.time()
        if not died:
            self.watch_streams()
            self.server.send_signal(signal.SIGTERM)
            try:
                code = self.server.wait(60)
                if code != 0:
                    log('the server ended with status %d' % code)
                    failed = True
            except subprocess.TimeoutExpired:
                log('the server did not stop within 60 s of SIGTERM')
                self.server.kill()
                failed = True
        # The fragments closed at the stop are in the archive now.
        self.poll_archive()
        rows = self.table()
        failed = failed or any(r[2] == 'FAILED' for r in rows)
        print('\n%-10s %-12s %-7s %s' % ('invariant', 'of', 'result', 'detail'))
        for r in rows:
            print('%-10s %-12s %-7s %s' % r)
        for n in self.notes[:20]:
            print('note: ' + n)
        if died:
            log('the server died after %d s' % (time.time() - self.start_wall))
        return 1 if failed else 0


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    site = Site(os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 0)
    code = 1
    try:
        code = site.run()
    finally:
        if site.pid and site.server.poll() is None:
            site.server.kill()
        site.cleanup(keep=code != 0)
    return code


if __name__ == '__main__':
    sys.exit(main())
