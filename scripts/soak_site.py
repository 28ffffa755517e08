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
unwritable for 10 s every 90 s (as root the server runs as nobody for that,
from a copy in the work folder, which nobody can reach wherever the build
lies), and koravel-relay with the server's account and a viewer logging in through it
every 20 s (when the relay is built). The tmpfs needs root; without it the
archive is a plain folder and the table says so. The cameras stop before the
server does, so that what they sent has reached it.

What must hold, checked all along, without allowances (every row has a
verdict, and one where nothing was measured fails):
  frames     of each camera, three counts that do not lean on each other:
             the pictures it logged as sent (each by its number in its own
             clip, so by its picture), the server's ledger, and its closed
             records read back from their files (not through the server),
             each picture matched to what the camera sent by a hash of its
             slices (of its JPEG), in the order sent, none twice, and each
             record decoded by ffprobe. Every picture sent reached the server
             (the camera's count against the ledger's received), every
             picture received is recorded or lost at a stage that counted it
             (received = recorded + the losses, exactly), and the records hold
             exactly what the ledger recorded (the frames of a record the
             cleanup removed before it was read counted by its row). Each
             record's row (beginTime, endTime, their duration) lies within one
             picture interval of the times of the first and last pictures
             read from its file. A record
             cut (on disk when read, or once read, as the end reads each one
             still there again), one whose row says more or less than its
             file holds, one with a picture the camera never sent
             (another camera's named), one out of order or twice, one that
             does not decode, fails, naming the first; so does a camera that
             sent nothing or had nothing recorded
  clock      every record lies within 2 s of the wall clock: it does not
             begin before the run, its newest frame is never ahead of the
             clock at any poll, nor its end when it is seen closed; a camera
             without a record fails
  writing    no camera said to be recording (archive_status: "recording")
             had nothing recorded for 10 s or more at that time, and each
             was said to be recording at some time
  closed     camera dropout's record is seen closed within 15 s of the camera
             going away (not left open until it comes back or the stop)
  answered   another address (127.0.0.3) always had /status answered in 1 s;
             each probe (its start, time, and status or curl's error) is a
             line of probes.tsv in the work folder, and a failed row names the
             slowest
  flat       threads, descriptors and memory after the settling time: the
             mean of the last third of the samples at most 10 % above the
             first third's (descriptors: 10 % and 16 more); too few samples
             fail
  load       each load did what it was asked: every view got video (but of a
             camera while it was away), the slow viewer read, each of the
             crowd's clients connected, the flood went on to the end, every
             relay login was answered, the archive's unwritable spells were
             made

Usage: soak_site.py SERVER SECONDS [SETTLE] [--fault NAME[,NAME...]] (--help
says more). A run with faults is the soak's own short one: its clips are
small and 30 s long, the 4K camera is left out, the crowd comes from 20
addresses. Exits 1 when a row did not hold or the server died or did not
stop cleanly, 2 for bad arguments; the work folder is kept (its path is
printed), with only its logs when every row held.
"""
import hashlib
import json
import os
import pwd
import queue
import random
import re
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
sys.path.insert(0, PEERS)
import replay_server  # noqa: E402  (the RTSP cameras' own reading of their clips)

# Faults the soak's own test makes (--fault), each on a camera or load of its
# own, so that one short run shows each caught by its row and the rest held.
FAULTS = {
    'cut': 'the first closed record of camera tcp cut to a quarter of its bytes on disk once read',
    'foreign': 'a picture of camera tcp put into the first closed record of camera drift',
    'thief': 'a sender beside camera udp (which then names no server port and holds its first picture 3 s, '
             "and until the sender's first is out) sending other pictures to its port from the start of its play",
    'frozen': 'camera dropout freezes (its process stopped, its connection left open) instead of going away',
    'false-loss': "5 pictures of camera burst's ledger moved from recorded to lost",
    'flood-dies': 'the flood ends after 2 s',
    'long-row': "the first closed record of camera oversize: its row's beginTime moved 4 s before its first frame",
}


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


def read_sent(lines, until_mono):
    """The pictures of a camera's count ("<path> <picture in the clip>
    <monotonic s>" a line) sent up to until_mono, as clip numbers in the
    order sent, and the lines that could not be read."""
    sent, unreadable = [], 0
    for line in lines:
        if not line.strip():
            continue
        try:
            _, k, at = line.split()
            if float(at) <= until_mono:
                sent.append(int(k))
        except ValueError:
            unreadable += 1
    return sent, unreadable


def split_units(payload):
    """The NAL units of a stored H.264 picture: Annex B, or 4-byte lengths."""
    if payload[:3] == b'\x00\x00\x01' or payload[:4] == b'\x00\x00\x00\x01':
        return replay_server.nal_units(payload)
    units, i = [], 0
    while i + 4 <= len(payload):
        n = struct.unpack_from('>I', payload, i)[0]
        units.append(payload[i + 4:i + 4 + n])
        i += 4 + n
    return units


def picture_hash(payload, mjpeg):
    """What identifies a picture wherever it travels: the JPEG from its start
    to its end marker, or the H.264 picture's slices (the parameter sets and
    padding a camera adds beside them left out)."""
    if mjpeg:
        a, b = payload.find(b'\xff\xd8'), payload.rfind(b'\xff\xd9')
        return hashlib.md5(payload[a:b + 2] if a >= 0 and b > a else payload).hexdigest()
    return hashlib.md5(b''.join(u for u in split_units(payload) if u and u[0] & 0x1f in (1, 5))).hexdigest()


def annex_b(payload):
    """A stored H.264 picture as an Annex B stream for a decoder."""
    if payload[:3] == b'\x00\x00\x01' or payload[:4] == b'\x00\x00\x00\x01':
        return payload
    return b''.join(b'\x00\x00\x00\x01' + u for u in split_units(payload))


def read_record(folder, rid):
    """A closed record read from its files, not through the server: its index
    (24 bytes a frame: offset, time, key flag, size) and its data (each frame
    a run of {u32 type, i32 length, payload} blocks, type 0 the picture).
    {'pictures': [(time ms, payload)], 'entries': index entries, 'cut': why
    the files do not hold what the index says, or None}; None when its files
    are gone."""
    base = os.path.join(folder, str(rid // 1000), str(rid))
    try:
        with open(base + '_idx', 'rb') as f:
            index = f.read()
        with open(base, 'rb') as f:
            data = f.read()
    except FileNotFoundError:
        return None
    out = {'pictures': [], 'entries': len(index) // 24, 'cut': None}
    if len(index) % 24:
        out['cut'] = 'its index ends in a part entry (%d bytes)' % len(index)
    for i in range(len(index) // 24):
        offset, t, _, size = struct.unpack_from('<QqIi', index, i * 24)
        if size <= 0 or offset + size > len(data):
            out['cut'] = 'frame %d of %d (%d bytes at %d) is past the end of its data at %d bytes' % (
                i + 1, len(index) // 24, size, offset, len(data))
            break
        pos, end, picture = offset, offset + size, None
        while pos + 8 <= end:
            kind, n = struct.unpack_from('<Ii', data, pos)
            if n < 0 or pos + 8 + n > end:
                break
            if kind == 0:
                picture = data[pos + 8:pos + 8 + n]
            pos += 8 + n
        if pos != end:
            out['cut'] = 'frame %d of %d has a broken block at byte %d' % (i + 1, len(index) // 24, pos)
            break
        if picture is not None:
            out['pictures'].append((t, picture))
    return out


def decode(pictures, mjpeg, nice=True):
    """The pictures a decoder that is not the server (ffprobe) makes of a
    record's stored pictures, and its errors; nice: below the server, so that
    a long run's checks take nothing from it."""
    stream = b''.join(p if mjpeg else annex_b(p) for _, p in pictures)
    r = subprocess.run((['nice'] if nice else []) +
                       ['ffprobe', '-v', 'error', '-threads', '1', '-f', 'mjpeg' if mjpeg else 'h264',
                        '-show_entries', 'frame=pict_type', '-of', 'csv=p=0', '-'],
                       input=stream, capture_output=True)
    lines = r.stdout.decode(errors='replace').split()
    errors = [l for l in r.stderr.decode(errors='replace').splitlines() if l.strip()]
    return sum(1 for l in lines if l.strip(',') in ('I', 'P', 'B')), errors


def span_fault(begin, end, times, interval_ms):
    """Why a closed record's row (its begin and end, ms) does not hold to
    the times of the pictures read from its file, or None: its begin, its end
    and its duration each within interval_ms (a picture interval) of theirs.
    A record of no picture has no span to hold."""
    if not times:
        return None
    first, last = min(times), max(times)
    for what, row, read in (('begins', begin, first), ('ends', end, last)):
        if abs(row - read) > interval_ms:
            return 'its row %s %d ms %s its %s picture' % (what, abs(row - read), 'before' if row < read else 'after',
                                                           'first' if what == 'begins' else 'last')
    if abs((end - begin) - (last - first)) > interval_ms:
        return 'its row lasts %d ms, its pictures %d ms' % (end - begin, last - first)
    return None


def match_records(sent, records, window, others, fps):
    """The pictures of a camera's records, in order, against what it sent (a
    list of (hash, name) in the order sent): each must be a picture it sent,
    after the one before it, none twice. Within `window` pictures of a clip
    that loops each picture is one of its own; a copy further on is taken
    (a gap of the clip's length or more) only when the record's own times
    moved on by half the time the pictures skipped take at least, not for a
    picture that comes again. records: [(name, [(hash, time ms)])]; others:
    hash -> the other camera's picture it is. (pictures held, the first
    fault or None, the faults in all)."""
    where = {}
    for i, (h, _) in enumerate(sent):
        where.setdefault(h, []).append(i)
    last, last_ms, held, first, faults = -1, None, 0, None, 0

    def fault(text):
        nonlocal first, faults
        faults += 1
        first = first or text

    for rname, pictures in records:
        for j, (h, ms) in enumerate(pictures):
            held += 1
            at = '%s picture %d' % (rname, j + 1)
            spots = where.get(h, [])
            ahead = [i for i in spots if last < i]
            if ahead and (ahead[0] - last <= window or last_ms is None or
                          ms - last_ms >= (ahead[0] - last) * 500.0 / fps):
                last, last_ms = ahead[0], ms  # the next, or one after a gap longer than the clip
                continue
            if last >= 0 and spots and last in spots:
                fault('%s is %s again (doubled)' % (at, sent[last][1]))
            elif spots:
                before = max(i for i in spots if i <= last)
                fault('%s is %s, sent before %s which the records hold before it (out of order)'
                      % (at, sent[before][1], sent[last][1]))
            elif h in others:
                fault('%s was never sent by this camera: it is %s' % (at, others[h]))
            else:
                fault('%s was never sent by this camera' % at)
    return held, first, faults


def frames_verdict(sent, unreadable, ledger, reading=None):
    """('held' or 'FAILED', detail) of one camera: sent is what the camera
    counted (None: not counted), ledger what the server says of it
    (ledger_of), None when it said nothing; reading what its records held
    when read back: {'held', 'records', 'unread', 'unread_frames', 'fault'
    (the first, or None), 'faults'}, None when not read."""
    problems = []
    if unreadable:
        problems.append('%d lines of its count could not be read' % unreadable)
    if sent is None:
        problems.append('what it sent was not counted')
    elif sent == 0:
        problems.append('it sent nothing')
    if ledger is None:
        problems.append('the server gave no ledger of it')
    if problems:
        return 'FAILED', '; '.join(problems)
    lost = sum(ledger['lost'].values())
    detail = 'sent %d, received %d, recorded %d, lost %d (%s)' % (
        sent, ledger['received'], ledger['recorded'], lost,
        ', '.join('%s %d' % kv for kv in sorted(ledger['lost'].items()) if kv[1]) or 'none')
    if reading is not None:
        detail += '; read back %d pictures of %d records' % (reading['held'], reading['records'])
        if reading['unread']:
            detail += ' (%d more removed before they were read, %d frames by their rows)' % (
                reading['unread'], reading['unread_frames'])
    if sent > ledger['received']:
        problems.append('%d sent did not reach the server' % (sent - ledger['received']))
    elif sent < ledger['received']:
        problems.append('%d more received than it sent' % (ledger['received'] - sent))
    if ledger['received'] != ledger['recorded'] + lost:
        problems.append('%d unaccounted' % (ledger['received'] - ledger['recorded'] - lost))
    if ledger['recorded'] == 0:
        problems.append('nothing recorded')
    if reading is None:
        problems.append('its records were not read back')
    else:
        if reading['fault']:
            problems.append(reading['fault'] + (' (and %d faults more)' % (reading['faults'] - 1)
                                                if reading['faults'] > 1 else ''))
        kept = reading['held'] + reading['unread_frames']
        if reading['records'] == 0:
            problems.append('no record of it was read back')
        elif kept < ledger['recorded']:
            problems.append('the records hold %d pictures fewer than the ledger recorded' % (ledger['recorded'] - kept))
        elif kept > ledger['recorded']:
            problems.append('the records hold %d pictures more than the ledger recorded: a loss counted that '
                            'did not happen' % (kept - ledger['recorded']))
    return ('FAILED', detail + ': ' + '; '.join(problems)) if problems else ('held', detail)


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
    """probes: (start s into the run, seconds, HTTP status or the error)."""
    slow = sorted((p for p in probes if p[2] != 200 or p[1] > 1), key=lambda p: -p[1])
    worst = max((p[1] for p in probes), default=0)
    detail = '%d probes, %d over 1 s or unanswered, slowest %.2f s' % (len(probes), len(slow), worst)
    if not probes:
        detail += ': none made'
    elif slow:
        detail += ': ' + ', '.join('at %.0f s %.2f s %s' % (p[0], p[1], p[2] if p[2] != 200 else 'answered')
                                   for p in slow[:3])
    return ('answered', '127.0.0.3', 'held' if probes and not slow else 'FAILED', detail)


def views_row(views, gone):
    """views: (start s, camera name, bytes, error or ''); a view of a camera
    while it was away (gone: name -> [(from s, to s)]) may get nothing, every
    other one must get video."""
    def away(v):
        return any(a <= v[0] <= b for a, b in gone.get(v[1], []))
    due = [v for v in views if not away(v)]
    bad = [v for v in due if v[2] <= 4096]
    detail = '%d of %d views got video (%d of a camera while it was away)' % (
        len(views) - len(bad) - sum(1 for v in views if away(v) and v[2] <= 4096), len(views), len(views) - len(due))
    if not due:
        return ('load', 'viewers', 'FAILED', detail + ': none made')
    if bad:
        v = bad[0]
        return ('load', 'viewers', 'FAILED', detail + ': the first without, of %s at %.0f s, got %d bytes%s'
                % (v[1], v[0], v[2], ' (%s)' % v[3] if v[3] else ''))
    return ('load', 'viewers', 'held', detail)


def flood_row(made, failed, last, duration, error):
    """The flood connects from its start to the end of the run, a connection
    every 10 ms or so: at least one made a second, the last made within 5 s
    of the end (one that only fails, its own ports used up, stopped too)."""
    detail = '%d connections from 127.0.0.2, %d refused or failed, the last made at %.0f s of %d' % (
        made, failed, last, duration)
    if error:
        detail += ' (it ended: %s)' % error
    if last < duration - 5 or made < duration:
        return ('load', 'flood', 'FAILED', detail + ': it stopped early')
    return ('load', 'flood', 'held', detail)


def relay_row(answered, asked, failure=''):
    detail = '%d of %d viewer logins answered' % (answered, asked)
    return ('load', 'relay', 'held' if asked and answered == asked else 'FAILED',
            detail + ('' if asked else ': none made') + (': ' + failure if failure and answered < asked else ''))


def closed_row(name, gone_at, closed_after):
    """A camera that went away at gone_at (s into the run, None: it did not)
    has its record seen closed closed_after s later (None: never)."""
    if gone_at is None:
        return ('closed', name, 'FAILED', 'it never went away')
    if closed_after is None:
        return ('closed', name, 'FAILED', 'it went away at %.0f s; its record was left open' % gone_at)
    return ('closed', name, 'held' if closed_after <= 15 else 'FAILED',
            'it went away at %.0f s; its record was seen closed %.1f s later (15 s allowed)' % (gone_at, closed_after))


class Site:
    def __init__(self, server, duration, settle, faults=()):
        self.server_bin = server
        self.faults = set(faults)
        # A run with crafted faults is the soak's own short run, on two busy
        # cores beside the suite: its clips are small and short, and the 4K
        # camera, on which no fault is made, is left out.
        self.small = bool(self.faults)
        # The addresses the crowd comes from, five clients each (a thread of
        # this script each): a tenth of them in a short run.
        self.crowd_addresses = 20 if self.small else 200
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
        self.probes = []      # (s into the run, seconds, HTTP status or the error)
        self.samples = []     # (s since start, rss kB, fds, threads)
        self.info = {}        # camera id -> its latest /streams/info entry
        self.views = []       # (s into the run, camera name, bytes, error or '')
        self.relay_logins = [0, 0]
        self.relay_failure = ''
        self.flood = [0, 0]   # connections made, refused or failed
        self.flood_last = 0.0  # s into the run of the last connection it made
        self.flood_error = ''  # what ended it
        self.crowd = [0, 0]   # the crowd's connections made, and closed by the server
        self.slow_read = 0    # bytes the slow viewer read
        self.clock_seen = set()  # rows already named off the clock
        self.readonly = 0
        self.notes = []
        self.read = {}        # archive row id -> its record read back (read_record) and decoded
        self.reading = set()
        self.seen_closed = {}  # archive row id -> s into the run it was first seen closed
        self.gone = {}        # camera name -> [(from s, to s)] it was away
        self.done_faults = set()
        self.decoding = queue.Queue()
        # A short run reads its records at its end, beside the suite: two
        # at a time, at the suite's own priority, or they wait behind it.
        for _ in range(2 if self.small else 1):
            threading.Thread(target=self.decoder, daemon=True).start()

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
            # Its logs stay (each probe, view and picture sent, the table); the
            # archive and the clips go.
            for name in os.listdir(self.work):
                path = os.path.join(self.work, name)
                if name in ('archive', 'mjpeg', 'media', 'data', 'run', 'server') or name.endswith('.mp4'):
                    if os.path.isdir(path):
                        shutil.rmtree(path, ignore_errors=True)
                    else:
                        os.remove(path)
            log('the work folder keeps its logs: ' + self.work)

    # ---- the site

    def ffmpeg(self, args, out):
        subprocess.check_call(['ffmpeg', '-v', 'error', '-nostdin', '-y'] + args + [out])

    def make_clips(self):
        """A clip of its own for each camera (the same pattern in another hue),
        so that a picture of one is never one of another's, and long (a
        minute, the 4K one half a minute; half a minute in a short run of
        crafted faults), so that a picture is told apart from its copies in
        the clip's loops across any gap shorter than that in what a camera's
        records hold."""
        jobs, clips = [], {}
        size, seconds = ('320x180', '30') if self.small else ('640x360', '60')
        for i, name in enumerate(('tcp', 'udp', 'burst', 'drift', 'dropout', 'oversize')):
            clips[name] = os.path.join(self.work, name + '.mp4')
            jobs.append(['-f', 'lavfi', '-i', 'testsrc2=size=%s:rate=25' % size, '-t', seconds,
                         '-vf', 'hue=h=%d' % (i * 55), '-c:v', 'libx264', '-preset', 'veryfast', '-bf', '2', '-g', '25',
                         '-pix_fmt', 'yuv420p', clips[name]])
        if not self.small:
            clips['4k'] = os.path.join(self.work, '4k.mp4')
            jobs.append(['-f', 'lavfi', '-i', 'testsrc2=size=3840x2160:rate=10', '-t', '30', '-c:v', 'libx264',
                         '-preset', 'ultrafast', '-bf', '2', '-g', '20', '-b:v', '8M', '-pix_fmt', 'yuv420p',
                         clips['4k']])
        frames = os.path.join(self.work, 'mjpeg')
        os.mkdir(frames)
        jobs.append(['-f', 'lavfi', '-i', 'testsrc2=size=%s:rate=10' % size, '-t', seconds, '-vf', 'hue=h=330',
                     '-q:v', '6', os.path.join(frames, '%03d.jpg')])
        running = [subprocess.Popen(['ffmpeg', '-v', 'error', '-nostdin', '-y'] + j) for j in jobs]
        if any(p.wait() for p in running):
            raise RuntimeError('ffmpeg could not make the clips')
        self.jpegs = [open(os.path.join(frames, n), 'rb').read() for n in sorted(os.listdir(frames))]
        return clips

    def rtsp_camera(self, name, clip, fps, extra, port=None, wait=True):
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
        if wait:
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
                        out.write('/video.mjpg %d %.6f\n' % (n % len(self.jpegs), time.monotonic()))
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
        clips = self.make_clips()
        self.archive = os.path.join(self.work, 'archive')
        os.mkdir(self.archive)
        if self.root:
            self.tmpfs = subprocess.call(['mount', '-t', 'tmpfs', '-o', 'size=256m,mode=0700,uid=%d,gid=%d'
                                          % (self.user.pw_uid, self.user.pw_gid), 'tmpfs', self.archive]) == 0
        if not self.tmpfs:
            self.notes.append('archive: a plain folder, not a tmpfs that fills (needs root)')
        stalls = [[at, 3] for at in range(40, 100000, 40)]
        self.cams = {}
        # The thief's camera names no server port and waits before its first
        # picture, until the thief's first is out however busy the machine:
        # whoever sends first may pass for it.
        thief = ({'udpSource': {'noServerPort': True, 'firstAfter': 3, 'firstAfterFile': self.thief_sent()}}
                 if 'thief' in self.faults else {})
        specs = [
            (1, 'tcp', 25, {}, 'tcp'),
            (2, 'udp', 25, thief, 'udp'),
            (3, '4k', 10, {'bigKeyFrames': {'bytes': 2000000, 'every': 1}}, 'tcp'),
            (4, 'burst', 25, {'burst': 3, 'stalls': stalls}, 'tcp'),
            (5, 'drift', 25, {'clockRate': 1.15}, 'tcp'),
            (6, 'dropout', 25, {}, 'tcp'),
            (8, 'oversize', 25, {'bigKeyFrames': {'bytes': 20000000, 'every': 4}}, 'tcp'),
        ]
        cameras = []
        for cid, name, fps, extra, transport in specs:
            if name not in clips:
                continue
            c = clips[name]
            # Each reads its clip before it listens: they are waited for together.
            p, port = self.rtsp_camera(name, c, fps, extra, wait=False)
            units = replay_server.load_frames(c)[0]
            self.cams[cid] = {'name': name, 'fps': fps, 'proc': p, 'port': port, 'clip': c, 'extra': extra,
                              'sent': [os.path.join(self.work, name + '.sent')], 'units': units,
                              'hashes': [hashlib.md5(b''.join(u for u in nals if u[0] & 0x1f in (1, 5))).hexdigest()
                                         for nals, _ in units]}
            cameras.append({'id': cid, 'name': name, 'url': 'rtsp://127.0.0.1:%d/video' % port,
                            'rtspTransport': transport})
        for cam in self.cams.values():
            wait_port(cam['port'], cam['name'])
        video, sent_log, cam_stop = self.mjpeg_camera('mjpeg', 10)
        audio = self.ffmpeg_camera('mjpeg-sound', '-re -f lavfi -i sine=frequency=440:sample_rate=16000 '
                                   '-c:a pcm_s16le -f wav', '/audio.wav')
        self.cams[7] = {'name': 'mjpeg', 'fps': 10, 'sent': [sent_log], 'stop': cam_stop, 'mjpeg': True,
                        'hashes': [picture_hash(j, True) for j in self.jpegs]}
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

    def as_user(self, argv):
        return ['setpriv', '--reuid=%d' % self.user.pw_uid, '--regid=%d' % self.user.pw_gid, '--clear-groups',
                '--'] + argv

    def user_reaches(self, paths):
        """True when the server's user can read every one of paths (a
        folder: enter it)."""
        check = 'for p; do if [ -d "$p" ]; then [ -x "$p" ]; else [ -r "$p" ]; fi || exit 1; done'
        return subprocess.call(self.as_user(['/bin/sh', '-c', check, 'sh'] + list(paths))) == 0

    def server_for_user(self):
        """The server its user runs: a copy in the work folder (hard links
        where the files may be read by others) of the program, the folders
        beside it and the built libraries it and its modules load, since the
        build may lie in a folder the user cannot enter (a clone in /root or
        in a mkdtemp folder). Returns the program and its library folder."""
        if not self.user_reaches([self.work]):
            raise RuntimeError('%s cannot enter the work folder %s (a folder above it is private): '
                               'set TMPDIR to a folder others may enter' % (self.user.pw_name, self.work))
        bin_dir = os.path.dirname(os.path.realpath(self.server_bin))
        build = os.path.realpath(self.build) + os.sep
        top = os.path.join(self.work, 'server')
        os.makedirs(os.path.join(top, 'lib'))
        programs = [os.path.realpath(self.server_bin)]

        def place(src, dst):
            if os.stat(src).st_mode & 0o005 == 0o005:
                try:
                    os.link(src, dst)
                    return
                except OSError:
                    pass  # another file system, or links refused: a copy
            shutil.copyfile(src, dst)
            os.chmod(dst, 0o755)

        for name in sorted(os.listdir(bin_dir)):
            src = os.path.join(bin_dir, name)
            if name in ('modules', 'Resources') and os.path.isdir(src):
                for dirpath, dirs, files in os.walk(src):
                    into = os.path.join(top, 'bin', os.path.relpath(dirpath, bin_dir))
                    os.makedirs(into, exist_ok=True)
                    for f in files:
                        place(os.path.join(dirpath, f), os.path.join(into, f))
                        if f.endswith('.so'):
                            programs.append(os.path.join(dirpath, f))
        os.makedirs(os.path.join(top, 'bin'), exist_ok=True)
        server = os.path.join(top, 'bin', os.path.basename(self.server_bin))
        place(programs[0], server)
        libs = set()
        for program in programs:
            listed = subprocess.run(['ldd', program], capture_output=True, text=True).stdout
            for m in re.finditer(r'=> (/.+) \(0x[0-9a-f]+\)$', listed, re.M):
                if os.path.realpath(m.group(1)).startswith(build):
                    libs.add(m.group(1))
        for lib in sorted(libs):
            place(lib, os.path.join(top, 'lib', os.path.basename(lib)))
        for dirpath, dirs, files in os.walk(top):
            os.chmod(dirpath, 0o755)
        if not self.user_reaches([server] + [os.path.join(top, 'lib', os.path.basename(lib)) for lib in libs]):
            raise RuntimeError('%s cannot read the copy of the server in %s' % (self.user.pw_name, top))
        return server, os.path.join(top, 'lib')

    def start_server(self):
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.work, 'data'),
                   XDG_RUNTIME_DIR=os.path.join(self.work, 'run'))
        if self.relay_info:
            env['KORAVEL_OPENSSL_CA_FILE'] = self.relay_info['ca']
        out = open(os.path.join(self.work, 'server.log'), 'ab')
        argv = [self.server_bin, '-c', self.config]
        if self.user:
            server, libs = self.server_for_user()
            # The build's library path comes first and is refused to the
            # user; the copy's is searched next.
            env['LD_LIBRARY_PATH'] = libs + (':' + env['LD_LIBRARY_PATH'] if env.get('LD_LIBRARY_PATH') else '')
            argv = self.as_user([server, '-c', self.config])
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
                got, error, began = 0, '', time.time() - self.start_wall
                try:
                    with urllib.request.urlopen(self.url('/flv/live?camera=%d' % cid), timeout=10) as r:
                        end = time.monotonic() + seconds
                        while time.monotonic() < end and not self.stop.is_set():
                            chunk = r.read(65536)
                            if not chunk:
                                break
                            got += len(chunk)
                except Exception as e:  # refused, cut off: the viewer comes again
                    error = str(e) or type(e).__name__
                with self.lock:
                    if not self.stop.is_set():  # one the end of the run cut short is not counted
                        self.views.append((began, self.cams[cid]['name'], got, error))
                self.stop.wait(rnd.uniform(0, 5))
        threading.Thread(target=run, daemon=True).start()

    def flooder(self):
        """Connections from 127.0.0.2: up to 200 held open and idle, and
        others opened and closed as fast as they go."""
        held = []

        def connect():
            s = socket.socket()
            s.settimeout(2)
            try:
                # Ports of its own address may run out as well as the server may refuse.
                s.bind(('127.0.0.2', 0))
                s.connect(('127.0.0.1', self.port))
                with self.lock:
                    self.flood[0] += 1
                    self.flood_last = time.time() - self.start_wall
                return s
            except OSError:
                s.close()
                with self.lock:
                    self.flood[1] += 1
                return None

        def run():
            try:
                flood()
            except Exception as e:
                with self.lock:
                    self.flood_error = '%s: %s' % (type(e).__name__, e)

        def flood():
            began = time.monotonic()
            while not self.stop.is_set():
                if 'flood-dies' in self.faults and time.monotonic() - began > 2:
                    raise RuntimeError('made to end (the flood-dies fault)')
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

    def thief_sent(self):
        """Made once the thief's first picture is out."""
        return os.path.join(self.work, 'thief.sent')

    def thief(self):
        """The thief fault: from a port of its own on the camera's address,
        the tcp camera's pictures at 25 a second, as RTP of a steady source,
        to the port each SETUP of camera udp names (the latest)."""
        requests = os.path.join(self.work, 'udp.requests')
        units = self.cams[1]['units']
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(('127.0.0.1', 0))

        def run():
            seq, n, port = 0, 0, None
            while not self.stop.is_set():
                try:
                    with open(requests) as f:
                        for line in f:
                            if 'client_port=' in line:
                                port = int(line.split('client_port=')[1].split('-')[0])
                except OSError:
                    pass
                if port:
                    for payload, marker in replay_server.Connection.picture_payloads(units[n % len(units)][0]):
                        head = struct.pack('>BBHII', 0x80, (0x80 if marker else 0) | 96, seq & 0xffff,
                                           (n * 3600) & 0xffffffff, 0x7e57ab1e)
                        sock.sendto(head + payload, ('127.0.0.1', port))
                        seq += 1
                    n += 1
                    if n == 1:
                        open(self.thief_sent(), 'w').close()
                self.stop.wait(0.04)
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

    def crowd_of_small_clients(self, each=5):
        """From 127.0.1.1 to 127.0.1.<crowd_addresses>, `each` connections per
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
        for a in range(1, self.crowd_addresses + 1):
            for k in range(each):
                threading.Thread(target=client, args=('127.0.1.%d' % a, k % 2 == 0), daemon=True).start()

    def probe(self):
        """/status from 127.0.0.3, kept in probes.tsv: when it began, how long
        it took, its status or curl's error."""
        began, t0 = time.time() - self.start_wall, time.monotonic()
        r = subprocess.run(['curl', '-sS', '-o', '/dev/null', '-w', '%{http_code}', '-m', '10', '--interface',
                            '127.0.0.3', self.url('/status')], capture_output=True, text=True)
        took = time.monotonic() - t0
        code = r.stdout.strip()
        status = 200 if code == '200' else 'HTTP %s, curl %d%s' % (
            code or '000', r.returncode, (': ' + r.stderr.strip().splitlines()[-1]) if r.stderr.strip() else '')
        with self.lock:
            self.probes.append((began, took, status))
            with open(os.path.join(self.work, 'probes.tsv'), 'a') as f:
                f.write('%.3f\t%.3f\t%s\n' % (began, took, status))

    def relay_viewer(self):
        if not self.relay_info:
            return
        began = time.time() - self.start_wall
        ok, why = False, ''
        try:
            r = subprocess.run([PYTHON, os.path.join(PEERS, 'cloud_viewer.py'), '--port',
                                str(self.relay_info['port']), '--relay-uin', str(self.relay_info['uin']),
                                '--relay-secret', self.relay_info['secret'], '--ca', self.relay_info['ca'],
                                '--send', '2:', '--idle-ms', '5000', '--seconds', '15'],
                               capture_output=True, text=True, timeout=60)
            last = (r.stdout.strip().splitlines() or [''])[-1]
            try:
                v = json.loads(last)
                ok = str(v.get('relay')) == '200' and len(v.get('replies', [])) >= 1
            except ValueError:
                pass
            why = last or (r.stderr.strip().splitlines() or ['no output'])[-1]
        except subprocess.TimeoutExpired:
            why = 'no end within 60 s'
        with self.lock:
            self.relay_logins[1] += 1
            self.relay_logins[0] += ok
            if not ok and not self.relay_failure:
                self.relay_failure = 'the first unanswered at %.0f s: %s' % (began, why[:200])

    def readonly_spell(self):
        """The archive's folders made unwritable for 10 s (the files open
        for writing stay so)."""
        folders = [d for d, _, _ in os.walk(self.archive)]

        def mode(m):
            for d in folders:
                try:
                    os.chmod(d, m)
                except FileNotFoundError:  # the cleanup removed it
                    pass
        mode(0o500)
        with self.lock:
            self.readonly += 1
        self.stop.wait(10)
        mode(0o700)

    def dropout(self):
        cam = self.cams[6]
        away = [time.time() - self.start_wall, None]
        with self.lock:
            self.gone['dropout'] = [away]
        if 'frozen' in self.faults:
            os.killpg(cam['proc'].pid, signal.SIGSTOP)
            log('camera dropout is frozen for a minute')
        else:
            self.end_group(cam['proc'])
            log('camera dropout is gone for a minute')
        self.stop.wait(60)
        if 'frozen' in self.faults:
            self.end_group(cam['proc'])
        if self.stop.is_set():
            return
        away[1] = time.time() - self.start_wall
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
        frame, the frame's time at offset 8): the time of its newest frame, its
        frames and the wall clock (ms) once they were read, or None."""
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
        return struct.unpack_from('<q', item, 8)[0], size // 24, int(time.time() * 1000)

    def poll_archive(self):
        """The archive's rows (one a fragment: its camera, times and frames),
        kept as they come: the cleanup of a full disk takes them away again,
        a fragment sometimes within a second of its close. An open fragment
        (its row's end still 0) counts up to its newest frame on disk, so that
        one removed before a poll saw it closed still counts what it held.
        The clock a record is held against is read after the record: a poll
        held up between the two (this script's threads on a busy machine)
        must not see a frame written since as ahead of it."""
        db = os.path.join(self.archive, 'archive.db')
        if not os.path.exists(db):
            return
        c = sqlite3.connect('file:%s?mode=ro' % db, uri=True, timeout=5)
        try:
            rows = c.execute('select id, streamId, beginTime, endTime, frameCount from archive').fetchall()
        finally:
            c.close()
        now_ms = int(time.time() * 1000)
        with self.lock:
            for rid, cid, begin, end, frames in rows:
                if cid not in self.cams or begin is None:
                    continue
                closed = bool(end)
                newest, read_ms = end, now_ms
                if not closed:
                    so_far = self.open_fragment(rid)
                    newest = max(begin, so_far[0]) if so_far else begin
                    read_ms = so_far[2] if so_far else now_ms
                    # Its span for the holes of the writing check, up to now.
                    end, frames = (min(newest, read_ms), so_far[1]) if so_far else (begin, 0)
                frames = frames or 0
                # Every row at every poll: its newest frame (its end once
                # closed) is never ahead of the clock; named once a row.
                fault = clock_fault(begin, newest, read_ms, self.start_wall * 1000)
                if fault and rid not in self.clock_seen:
                    self.clock_seen.add(rid)
                    self.clock_bad.append('%s record %d %s (%d..%d ms, read at %d)' % (
                        self.cams[cid]['name'], rid, fault, begin, newest, read_ms))
                known = self.records.get(rid)
                if known is None:
                    self.records[rid] = [cid, begin, end, frames]
                elif closed:  # the row's own times and count hold once it is closed
                    known[1], known[2], known[3] = begin, end, frames
                else:
                    known[2], known[3] = max(known[2], end), max(known[3], frames)
                if closed and rid not in self.seen_closed:
                    self.seen_closed[rid] = now_ms / 1000.0 - self.start_wall
        # Each record read back from its files once it is closed, before the
        # cleanup takes it.
        for rid, cid, begin, end, frames in rows:
            if cid in self.cams and begin is not None and end and rid not in self.read:
                self.read_back(rid, cid)

    def read_back(self, rid, cid):
        with self.lock:  # the last poll, at the end, may meet a round still going
            if rid in self.read or rid in self.reading:
                return
            self.reading.add(rid)
        self.craft(rid, cid)
        got = read_record(self.archive, rid)
        mjpeg = self.cams[cid].get('mjpeg', False)
        if got is not None:
            got['hashes'] = [picture_hash(p, mjpeg) for _, p in got['pictures']]
            got['times'] = [t for t, _ in got['pictures']]
            got['decoded'] = None
            got['read_at'], got['again'] = time.monotonic(), set()
            self.decoding.put((got, mjpeg))
        with self.lock:
            self.read[rid] = got
        if 'cut' in self.faults and self.cams[cid]['name'] == 'tcp' and 'cut' not in self.done_faults:
            self.done_faults.add('cut')
            base = os.path.join(self.archive, str(rid // 1000), str(rid))
            os.truncate(base, os.path.getsize(base) // 4)
            self.notes.append('fault: record %d of tcp cut to a quarter of its bytes once it was read' % rid)

    def read_again_due(self):
        self.read_again((30, 120))

    def read_again(self, ages=None):
        """The records read back, read again (all those still on disk, or
        those that have just become older than one of ages, s since their
        first read): one changed since (cut, written over) is named."""
        now_mono = time.monotonic()
        for rid, got in sorted(self.read.items()):
            if got is None or got.get('changed'):
                continue
            if ages is not None:
                age = now_mono - got['read_at']
                due = [a for a in ages if a <= age and a not in got['again']]
                if not due:
                    continue
                got['again'].update(due)
            cam = self.cams[self.records[rid][0]]
            now = read_record(self.archive, rid)
            if now is None:  # removed by the cleanup since
                continue
            hashes = [picture_hash(p, cam.get('mjpeg', False)) for _, p in now['pictures']]
            if now['cut'] or hashes != got['hashes']:
                same = next((i for i, (a, b) in enumerate(zip(hashes, got['hashes'])) if a != b),
                            min(len(hashes), len(got['hashes'])))
                got['changed'] = 'record %d changed on disk after it was read: %s' % (
                    rid, 'it is cut: ' + now['cut'] if now['cut'] else
                    'it holds %d pictures, not %d, from its picture %d on' % (len(hashes), len(got['hashes']),
                                                                              same + 1))

    def decoder(self):
        """Decodes the records read back, one at a time a decoder (their
        pictures are let go then)."""
        while True:
            got, mjpeg = self.decoding.get()
            try:
                got['decoded'] = decode(got['pictures'], mjpeg, nice=not self.small)
            except Exception as e:
                got['decoded'] = (0, ['ffprobe: %s' % e])
            got['pictures'] = len(got['pictures'])
            self.decoding.task_done()

    def craft(self, rid, cid):
        """The faults made on records for the soak's own test (--fault):
        once, on the first closed record of their camera."""
        name = self.cams[cid]['name']
        base = os.path.join(self.archive, str(rid // 1000), str(rid))
        if 'long-row' in self.faults and name == 'oversize' and 'long-row' not in self.done_faults:
            self.done_faults.add('long-row')
            c = sqlite3.connect(os.path.join(self.archive, 'archive.db'), timeout=10)
            try:
                with c:
                    c.execute('update archive set beginTime = beginTime - 4000 where id = ?', (rid,))
                row = c.execute('select beginTime, endTime, frameCount from archive where id = ?', (rid,)).fetchone()
            finally:
                c.close()
            if row:
                with self.lock:
                    self.records[rid][1:4] = list(row)
            self.notes.append("fault: record %d of oversize has its row's beginTime moved 4 s back" % rid)
        if 'foreign' in self.faults and name == 'drift' and 'foreign' not in self.done_faults:
            self.done_faults.add('foreign')
            # The tcp camera's 4th picture (not a key frame), after the record's 10th frame.
            nals = self.cams[1]['units'][3][0]
            payload = b''.join(b'\x00\x00\x00\x01' + u for u in nals if u[0] & 0x1f in (1, 5))
            with open(base + '_idx', 'rb') as f:
                index = bytearray(f.read())
            offset = os.path.getsize(base)
            with open(base, 'ab') as f:
                f.write(struct.pack('<Ii', 0, len(payload)) + payload)
            t = struct.unpack_from('<q', index, 9 * 24 + 8)[0]
            index[10 * 24:10 * 24] = struct.pack('<QqIi', offset, t, 0, 8 + len(payload))
            with open(base + '_idx', 'wb') as f:
                f.write(index)
            self.notes.append("fault: tcp's picture 4 put into record %d of drift after its 10th frame" % rid)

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
        """What the camera logged as sent, [(hash, name)] in the order sent
        (None: not counted), and the lines of its logs that could not be read."""
        cam = self.cams[cid]
        if not cam['sent']:
            return None, 0
        out, unreadable = [], 0
        for path in cam['sent']:
            try:
                with open(path) as f:
                    sent, bad = read_sent(f, self.stopped_mono)
            except OSError:
                return None, unreadable
            for k in sent:
                if not 0 <= k < len(cam['hashes']):
                    bad += 1
                    continue
                out.append((cam['hashes'][k], 'sent picture %d (clip picture %d)' % (len(out) + 1, k)))
            unreadable += bad
        return out, unreadable

    def reading_of(self, cid, others):
        """What the camera's records held when read back (frames_verdict's
        reading), with the hashes of every other camera's pictures."""
        cam = self.cams[cid]
        sent, _ = self.sent_pictures(cid)
        records, unread, unread_frames, faults, cut, undecoded = [], 0, 0, 0, None, None
        for rid in sorted(r for r, v in self.records.items() if v[0] == cid):
            rname = 'record %d' % rid
            if rid not in self.read:  # its row went away before it was seen closed
                faults += 1
                cut = cut or '%s was never seen closed, so never read back' % rname
                continue
            got = self.read[rid]
            if got is None:  # closed, then removed by the cleanup before it was read
                unread += 1
                unread_frames += self.records[rid][3]
                continue
            if got['cut'] or got.get('changed'):
                faults += 1
                cut = cut or ('%s is cut: %s' % (rname, got['cut']) if got['cut'] else got['changed'])
            span = span_fault(self.records[rid][1], self.records[rid][2], got['times'], 1000.0 / cam['fps'])
            if span:
                faults += 1
                cut = cut or '%s: %s' % (rname, span)
            decoded, errors = got['decoded'] or (0, ['not decoded'])
            if errors or decoded != got['pictures']:
                faults += 1
                undecoded = undecoded or '%s: %d of its %d pictures decode%s' % (
                    rname, decoded, got['pictures'], (', ffprobe says: ' + errors[0]) if errors else '')
            records.append((rname, list(zip(got['hashes'], got['times']))))
        held, mfirst, mfaults = match_records(sent or [], records, len(cam['hashes']) - 2, others, cam['fps'])
        # Named first: a record whose files do not hold what its index says,
        # then a picture out of place, then one that does not decode (a
        # picture out of place seldom does).
        return {'held': held, 'records': len(records), 'unread': unread, 'unread_frames': unread_frames,
                'fault': cut or mfirst or undecoded, 'faults': faults + mfaults}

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
        self.decoding.join()
        others = {}
        for cid, cam in self.cams.items():
            for k, h in enumerate(cam['hashes']):
                others.setdefault(h, "%s's clip picture %d" % (cam['name'], k))
        for cid in sorted(self.cams):
            sent, unreadable = self.sent_pictures(cid)
            ledger = ledger_of(self.info.get(cid))
            if 'false-loss' in self.faults and self.cams[cid]['name'] == 'burst' and ledger:
                ledger['recorded'] -= 5
                ledger['lost']['record.made up by the false-loss fault'] = 5
            own = set(self.cams[cid]['hashes'])
            theirs = {h: n for h, n in others.items() if h not in own}
            result, detail = frames_verdict(None if sent is None else len(sent), unreadable, ledger,
                                            self.reading_of(cid, theirs))
            rows.append(('frames', self.cams[cid]['name'], result, detail))
        per_camera = {cid: 0 for cid in self.cams}
        for r in self.records.values():
            per_camera[r[0]] += 1
        none = [self.cams[c]['name'] for c, n in sorted(per_camera.items()) if n == 0]
        rows.append(('clock', 'all', 'held' if not self.clock_bad and not none else 'FAILED',
                     '%d of %d records off the wall clock%s%s' % (
                         len(self.clock_bad), len(self.records),
                         (': ' + '; '.join(self.clock_bad[:3])) if self.clock_bad else '',
                         ('; no record of ' + ', '.join(none)) if none else '')))
        spells = {cid: self.silent_spells(cid, stop_ms) for cid in self.cams}
        bad = {cid: q for cid, q in spells.items() if q > 0}
        never = [self.cams[c]['name'] for c in sorted(self.cams) if not any(x for _, x in self.said.get(c, []))]
        rows.append(('writing', 'all', 'held' if not bad and not never else 'FAILED',
                     'longest said recording with nothing recorded (10 s and more): ' +
                     (', '.join('%s %.0f s' % (self.cams[c]['name'], q) for c, q in sorted(bad.items()))
                      if bad else 'none') + ('; never said recording: ' + ', '.join(never) if never else '')))
        rows.append(self.closed_dropout())
        rows.append(answered_row(self.probes))
        rows.extend(flat_rows(self.samples, self.settle))
        gone = {n: [(a, (b + 10) if b is not None else float('inf')) for a, b in spans]
                for n, spans in self.gone.items()}
        rows.append(views_row(self.views, gone))
        rows.append(('load', 'slow view', 'held' if self.slow_read > 4096 else 'FAILED',
                     'read %d kB at 4 kB a second' % (self.slow_read // 1024)))
        clients = self.crowd_addresses * 5
        rows.append(('load', 'crowd', 'held' if self.crowd[0] >= clients else 'FAILED',
                     '%d connections from %d addresses (%d clients), %d of them closed by the server'
                     % (self.crowd[0], self.crowd_addresses, clients, self.crowd[1])))
        rows.append(flood_row(self.flood[0], self.flood[1], self.flood_last, self.duration, self.flood_error))
        rows.append(relay_row(self.relay_logins[0], self.relay_logins[1], self.relay_failure) if self.relay_info else
                    ('load', 'relay', 'FAILED', 'not run: koravel-relay is not built'))
        # A spell from 60 s on, the next 90 s after the last one ended.
        asked = len(range(60, self.duration - 5, 100))
        rows.append(('load', 'archive', 'held' if self.readonly >= asked else 'FAILED',
                     '%s, %d spells of 10 s unwritable (%d at least asked)'
                     % ('a 256 MB tmpfs' if self.tmpfs else 'a plain folder', self.readonly, asked)))
        return rows

    def closed_dropout(self):
        """Camera dropout's record, open when it went away, seen closed while
        it was away."""
        spans = self.gone.get('dropout')
        if not spans:
            return closed_row('dropout', None, None)
        away, back = spans[0]
        back_s = back if back is not None else self.stopped_wall - self.start_wall
        t_ms = (self.start_wall + away) * 1000
        mine = [rid for rid, r in self.records.items() if r[0] == 6 and r[1] <= t_ms]
        if not mine:
            return ('closed', 'dropout', 'FAILED', 'it went away at %.0f s with no record of it' % away)
        seen = self.seen_closed.get(max(mine))
        after = None if seen is None or seen > back_s else max(0.0, seen - away)
        row = closed_row('dropout', away, after)
        if after is None and seen is not None:
            row = row[:3] + (row[3] + ' (record %d closed at %.0f s, %s)' % (
                max(mine), seen, 'after it came back' if back is not None else 'at the stop'),)
        return row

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
        if 'thief' in self.faults:
            self.thief()
        self.loop(2, self.probe)
        self.loop(5, self.watch_streams, first=min(30, self.duration / 6.0))
        self.loop(2, self.poll_archive)
        # What was read is read again half a minute and two minutes on: a
        # record changed on disk after its close is caught though the
        # cleanup takes it before the end.
        self.loop(5, self.read_again_due)
        self.loop(10, self.sample)
        self.loop(20, self.relay_viewer, first=min(15, self.duration / 4))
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
        self.read_again()
        rows = self.table()
        failed = failed or any(r[2] == 'FAILED' for r in rows)
        print('\n%-10s %-12s %-7s %s' % ('invariant', 'of', 'result', 'detail'))
        for r in rows:
            print('%-10s %-12s %-7s %s' % r)
        with open(os.path.join(self.work, 'table.txt'), 'w') as f:
            f.writelines('%s\t%s\t%s\t%s\n' % r for r in rows)
        for n in self.notes[:20]:
            print('note: ' + n)
        if died:
            log('the server died after %d s' % (time.time() - self.start_wall))
        return 1 if failed else 0


USAGE = """Usage: soak_site.py SERVER SECONDS [SETTLE] [--fault NAME[,NAME...]]
  SECONDS, SETTLE  whole seconds, SECONDS above 0 (SETTLE default 0)
  --fault          faults the soak's own test makes, each caught by a row (a
                   short run's site: small clips, no 4K camera, a crowd of 20
                   addresses):
""" + ''.join('                   %-10s %s\n' % kv for kv in FAULTS.items())


def parse(argv):
    """(server, seconds, settle, faults), or the text to print and exit with."""
    if any(a in ('-h', '--help') for a in argv):
        return USAGE, 0
    faults = []
    if '--fault' in argv:
        i = argv.index('--fault')
        if i + 1 >= len(argv):
            return 'soak_site.py: --fault needs a name\n' + USAGE, 2
        faults = argv[i + 1].split(',')
        argv = argv[:i] + argv[i + 2:]
        unknown = [f for f in faults if f not in FAULTS]
        if unknown:
            return 'soak_site.py: no fault %s\n%s' % (', '.join(unknown), USAGE), 2
    if not 2 <= len(argv) <= 3 or not all(a.isdigit() for a in argv[1:]) or int(argv[1]) < 1:
        return 'soak_site.py: bad arguments %s\n%s' % (' '.join(argv), USAGE), 2
    if not os.access(argv[0], os.X_OK):
        return 'soak_site.py: %s is not an executable server' % argv[0], 2
    return (os.path.abspath(argv[0]), int(argv[1]), int(argv[2]) if len(argv) > 2 else 0, faults), None


def main():
    args, code = parse(sys.argv[1:])
    if code is not None:
        (sys.stdout if code == 0 else sys.stderr).write(args.rstrip('\n') + '\n')
        return code
    site = Site(*args)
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
