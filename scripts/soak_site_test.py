#!/usr/bin/python3
"""Each invariant of the long run (soak_site.py) fed a fault made for it:
the run must see it. Usage: soak_site_test.py (unittest's options)."""
import os
import queue
import re
import shutil
import subprocess
import sqlite3
import struct
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak_site  # noqa: E402


def ledger(received, recorded, **lost):
    return {'ledger': {'received': received, 'recorded': recorded,
                       'lost': {'record': lost} if lost else {}}}


def reading(held, records=2, unread=0, unread_frames=0, fault=None):
    return {'held': held, 'records': records, 'unread': unread, 'unread_frames': unread_frames, 'fault': fault,
            'faults': 1 if fault else 0}


class Frames(unittest.TestCase):
    def test_each_way_a_picture_goes_missing_fails(self):
        cases = [
            # sent, unreadable, /streams/info entry, records read back, result, why
            (300, 0, ledger(300, 290, behind=10), reading(290), 'held', None),
            (300, 0, ledger(300, 300), reading(280, unread=1, unread_frames=20), 'held', None),
            (301, 0, ledger(300, 300), reading(300), 'FAILED', '1 sent did not reach'),
            (299, 0, ledger(300, 300), reading(300), 'FAILED', '1 more received than it sent'),
            (300, 0, ledger(300, 299), reading(299), 'FAILED', '1 unaccounted'),
            (300, 0, ledger(300, 290, behind=9), reading(290), 'FAILED', 'unaccounted'),
            (300, 1, ledger(300, 300), reading(300), 'FAILED', 'could not be read'),
            (None, 0, ledger(300, 300), reading(300), 'FAILED', 'not counted'),
            (300, 0, {'dropped_frames': 0}, reading(300), 'FAILED', 'no ledger'),
            (300, 0, None, reading(300), 'FAILED', 'no ledger'),
            # Nothing measured holds nothing.
            (0, 0, ledger(0, 0), reading(0, records=0), 'FAILED', 'it sent nothing'),
            (300, 0, ledger(300, 0, behind=300), reading(0, records=0), 'FAILED', 'nothing recorded'),
            (300, 0, ledger(300, 300), None, 'FAILED', 'not read back'),
            (300, 0, ledger(300, 300), reading(0, records=0), 'FAILED', 'no record of it was read back'),
            # The records against the ledger.
            (300, 0, ledger(300, 300), reading(225), 'FAILED', '75 pictures fewer'),
            (300, 0, ledger(300, 295, behind=5), reading(300), 'FAILED', '5 pictures more'),
            (300, 0, ledger(300, 300), reading(300, fault='record 3 picture 9 was never sent'), 'FAILED',
             'record 3 picture 9'),
        ]
        for sent, unreadable, entry, read, want, why in cases:
            got, detail = soak_site.frames_verdict(sent, unreadable, soak_site.ledger_of(entry), read)
            self.assertEqual(want, got, (sent, entry, read, detail))
            if why:
                self.assertIn(why, detail)

    def test_a_line_of_the_count_that_does_not_read_is_counted_not_skipped(self):
        lines = ['/video 1 10.5\n', '/video 2 11.0\n', 'garbage\n', '/video 3 x\n', '/video 4 99.0\n', '\n']
        self.assertEqual(([1, 2], 2), soak_site.read_sent(lines, until_mono=20.0))


class Spans(unittest.TestCase):
    def test_a_row_off_its_pictures_times_by_more_than_a_picture_is_named(self):
        times = [1000 + 40 * i for i in range(100)]  # 1000 .. 4960 ms
        cases = [
            (1000, 4960, None),
            (1030, 4990, None),  # within a picture either way
            (-3000, 4960, 'its row begins 4000 ms before its first picture'),
            (1000, 9000, 'its row ends 4040 ms after its last picture'),
            (1000, 4900, 'its row ends 60 ms before its last picture'),
            (960, 4999, 'its row lasts 4039 ms, its pictures 3960 ms'),
        ]
        for begin, end, fault in cases:
            got = soak_site.span_fault(begin, end, times, 40)
            if fault is None:
                self.assertIsNone(got, (begin, end))
            else:
                self.assertEqual(fault, got, (begin, end))
        self.assertIsNone(soak_site.span_fault(1000, 5000, [], 40))


class Matching(unittest.TestCase):
    """A clip of 10 pictures at 25 a second sent three times over; the
    records must hold them in the order sent, gaps allowed, none twice, none
    of another's."""
    sent = [('h%d' % (i % 10), 'sent picture %d' % (i + 1)) for i in range(30)]

    @staticmethod
    def held(*spans):
        """The pictures sent from a to b (their hashes, times 40 ms apart)."""
        return [('h%d' % (i % 10), i * 40) for a, b in spans for i in range(a, b)]

    def check(self, records, fault=None):
        held, first, faults = soak_site.match_records(self.sent, records, 8, {'x1': "udp's clip picture 1"}, 25)
        self.assertEqual(sum(len(h) for _, h in records), held)
        if fault is None:
            self.assertIsNone(first)
        else:
            self.assertIn(fault, first or '')

    def test_in_order_with_gaps_holds(self):
        self.check([('record 1', self.held((0, 12))), ('record 2', self.held((15, 22), (23, 30)))])
        # Gaps of the clip's length and more (a record removed, a spell unwritable).
        self.check([('record 1', self.held((0, 3))), ('record 2', self.held((25, 30)))])
        self.check([('record 1', self.held((0, 5), (15, 20)))])

    def test_a_picture_out_of_place_is_named(self):
        h = self.held((0, 30))
        cases = [
            (h[0:5] + [h[4]] + h[5:9], 'record 1 picture 6 is sent picture 5 again (doubled)'),
            # Its copy a loop on, but the record's times did not move on.
            (h[0:5] + [(h[4][0], h[4][1] + 40)] + h[6:9], 'record 1 picture 6 is sent picture 5 again (doubled)'),
            (h[0:4] + [h[5], h[4]] + h[6:9], 'record 1 picture 6 is sent picture 5, sent before sent picture 6'),
            (h[0:4] + [('x1', 160)] + h[4:9], "record 1 picture 5 was never sent by this camera: it is udp's clip "
                                              "picture 1"),
            (h[0:4] + [('zz', 160)] + h[4:9], 'record 1 picture 5 was never sent by this camera'),
        ]
        for pictures, fault in cases:
            self.check([('record 1', pictures)], fault)


class Records(unittest.TestCase):
    """Records read from their files: what the index says against what the
    data holds."""

    def fragment(self, frames, cut=0):
        folder = tempfile.mkdtemp(prefix='soak-record.')
        self.addCleanup(shutil.rmtree, folder)
        os.mkdir(os.path.join(folder, '2'))
        data, index = b'', b''
        for t, blocks in frames:
            body = b''.join(struct.pack('<Ii', kind, len(p)) + p for kind, p in blocks)
            index += struct.pack('<QqIi', len(data), t, 0, len(body))
            data += body
        with open(os.path.join(folder, '2', '2001'), 'wb') as f:
            f.write(data[:len(data) - cut])
        with open(os.path.join(folder, '2', '2001_idx'), 'wb') as f:
            f.write(index)
        return folder

    def test_pictures_cut_and_broken_frames(self):
        pic = b'\x00\x00\x00\x01\x41' + b'\x9a' * 40
        frames = [(1000, [(0, pic)]), (1040, [(1, b'sound'), (0, pic + b'\x01')]), (1080, [(1, b'sound only')])]
        got = soak_site.read_record(self.fragment(frames), 2001)
        self.assertIsNone(got['cut'])
        self.assertEqual([(1000, pic), (1040, pic + b'\x01')], got['pictures'])
        self.assertIn('frame 3 of 3', soak_site.read_record(self.fragment(frames, cut=1), 2001)['cut'])
        broken = frames[:1] + [(1040, [(0, pic)])]
        folder = self.fragment(broken)
        with open(os.path.join(folder, '2', '2001'), 'r+b') as f:  # the second block's length past its frame
            f.seek(8 + len(pic) + 4)
            f.write(struct.pack('<i', 1000))
        self.assertIn('frame 2 of 2 has a broken block', soak_site.read_record(folder, 2001)['cut'])
        self.assertIsNone(soak_site.read_record(folder, 2002))

    def test_the_same_picture_hashes_alike_however_stored(self):
        sps, slice_ = b'\x67\x42\x00\x1e', b'\x65\x88\x84\x00\x21'
        annex = b'\x00\x00\x00\x01' + sps + b'\x00\x00\x01' + slice_
        lengths = struct.pack('>I', len(slice_)) + slice_
        self.assertEqual(soak_site.picture_hash(annex, False), soak_site.picture_hash(lengths, False))
        self.assertNotEqual(soak_site.picture_hash(annex, False), soak_site.picture_hash(annex + b'\x01', False))
        jpeg = b'\xff\xd8 picture \xff\xd9'
        self.assertEqual(soak_site.picture_hash(jpeg, True), soak_site.picture_hash(b'\r\n' + jpeg + b'\r\n', True))


class Clock(unittest.TestCase):
    def test_times_off_the_wall_clock(self):
        start, now = 1000000, 2000000
        self.assertIsNone(soak_site.clock_fault(start, now, now, start))
        self.assertIsNone(soak_site.clock_fault(start - 1500, now + 1500, now, start))
        self.assertIn('before the run', soak_site.clock_fault(start - 5000, now, now, start))
        self.assertIn('ahead of the clock', soak_site.clock_fault(start, now + 100000, now, start))

    def archive(self, rows):
        """A site whose archive holds rows (id, begin, end, frames) of camera
        tcp, and a way to write a record's frame times."""
        site = soak_site.Site.__new__(soak_site.Site)
        site.archive = tempfile.mkdtemp(prefix='soak-clock.')
        self.addCleanup(shutil.rmtree, site.archive)
        site.lock = threading.Lock()
        site.cams = {1: {'name': 'tcp'}}
        site.records, site.clock_bad, site.clock_seen = {}, [], set()
        site.read, site.seen_closed, site.faults, site.reading = {}, {}, set(), set()
        site.decoding = queue.Queue()
        site.start_wall = time.time() - 60
        db = sqlite3.connect(os.path.join(site.archive, 'archive.db'))
        db.execute('create table archive (id integer, streamId integer, beginTime integer, endTime integer, '
                   'frameCount integer)')
        db.executemany('insert into archive values (?, 1, ?, ?, ?)', rows)
        db.commit()
        os.mkdir(os.path.join(site.archive, '1'))

        def frames(rid, *times):
            with open(os.path.join(site.archive, '1', '%d_idx' % rid), 'wb') as f:
                for t in times:
                    f.write(struct.pack('<qqq', 0, t, 0))
        return site, db, frames

    def test_records_ahead_of_the_clock_are_seen_open_and_closed(self):
        """An archive whose open record's newest frame is 100 s ahead and
        whose closed one ends 900 s ahead: both named, once each."""
        now = int(time.time() * 1000)
        site, db, frames = self.archive([
            (1001, now - 30000, now - 20000, 250),   # right
            (1002, now - 10000, 0, None),            # open, right when first seen
            (1003, now - 5000, 0, None),             # open, right when first seen
        ])
        frames(1002, now - 10000)
        frames(1003, now - 5000)
        site.poll_archive()
        self.assertEqual([], site.clock_bad)
        # Then 1002's newest frame is 100 s ahead, and 1003 closes 900 s ahead.
        frames(1002, now - 10000, now + 100000)
        db.execute('update archive set endTime = ?, frameCount = 25 where id = 1003', (now + 900000,))
        db.commit()
        db.close()
        site.poll_archive()
        site.poll_archive()
        self.assertEqual(2, len(site.clock_bad), site.clock_bad)
        # The seconds ahead are read at the poll, a moment after they were set.
        self.assertRegex(site.clock_bad[0], r'record 1002 its newest frame is (99|100)\.\d s ahead')
        self.assertRegex(site.clock_bad[1], r'record 1003 its newest frame is (899|900)\.\d s ahead')

    def test_a_slow_poll_holds_a_record_against_the_clock_read_after_it(self):
        """A poll held up for a second at each look: an open record's frame
        2.5 s after the poll began but 1.5 s after its index was read is no
        fault; one 2.5 s after its index was read is."""
        base = int(time.time() * 1000)
        site, db, frames = self.archive([(1002, base - 10000, 0, None), (1003, base - 10000, 0, None)])
        db.close()
        frames(1002, base - 10000, base + 2500)
        frames(1003, base - 10000, base + 4500)

        class SlowClock:
            calls = 0

            def time(self):
                SlowClock.calls += 1
                return base / 1000.0 + SlowClock.calls - 1

            def __getattr__(self, name):
                return getattr(time, name)
        real = soak_site.time
        soak_site.time = SlowClock()
        try:
            site.poll_archive()
        finally:
            soak_site.time = real
        self.assertEqual(1, len(site.clock_bad), site.clock_bad)
        self.assertIn('record 1003 its newest frame is', site.clock_bad[0])


class Flat(unittest.TestCase):
    def test_growth_and_too_few_samples_fail(self):
        steady = [(t, 100000, 50, 40) for t in range(300, 1800, 10)]
        self.assertTrue(all(r[2] == 'held' for r in soak_site.flat_rows(steady, 300)))
        growing = [(t, 100000 + t * 100, 50, 40) for t in range(300, 1800, 10)]
        self.assertIn('FAILED', [r[2] for r in soak_site.flat_rows(growing, 300) if r[1] == 'memory'])
        self.assertEqual('FAILED', soak_site.flat_rows(steady[:2], 300)[0][2])


class Loads(unittest.TestCase):
    def test_a_load_that_did_less_than_asked_fails(self):
        cases = [
            (soak_site.answered_row([(0, 0.01, 200), (2, 0.2, 200)]), 'held', None),
            (soak_site.answered_row([(0, 0.01, 200), (2, 1.5, 200)]), 'FAILED', 'at 2 s 1.50 s answered'),
            (soak_site.answered_row([(0, 0.01, 200), (4, 0.01, 'HTTP 000, curl 7: refused')]), 'FAILED',
             'at 4 s 0.01 s HTTP 000, curl 7: refused'),
            (soak_site.answered_row([]), 'FAILED', 'none made'),
            (soak_site.views_row([(5, 'tcp', 90000, ''), (20, 'dropout', 0, '')], {'dropout': [(15, 90)]}),
             'held', None),
            (soak_site.views_row([(5, 'tcp', 90000, ''), (95, 'dropout', 0, 'timed out')], {'dropout': [(15, 90)]}),
             'FAILED', 'of dropout at 95 s, got 0 bytes (timed out)'),
            (soak_site.views_row([], {}), 'FAILED', 'none made'),
            (soak_site.flood_row(5000, 0, 58.5, 60, ''), 'held', None),
            (soak_site.flood_row(900, 0, 9, 60, 'OSError: no ports'), 'FAILED', 'it ended: OSError: no ports'),
            (soak_site.flood_row(30, 0, 59, 60, ''), 'FAILED', 'stopped early'),
            (soak_site.flood_row(900, 4000, 9, 60, ''), 'FAILED', 'stopped early'),  # its binds failed from 9 s on
            (soak_site.relay_row(12, 12), 'held', None),
            (soak_site.relay_row(9, 12, 'the first unanswered at 40 s: no end within 60 s'), 'FAILED',
             '9 of 12 viewer logins answered: the first unanswered at 40 s'),
            (soak_site.relay_row(0, 0), 'FAILED', 'none made'),
            (soak_site.closed_row('dropout', 40, 3.5), 'held', None),
            (soak_site.closed_row('dropout', 40, 30), 'FAILED', '30.0 s later'),
            (soak_site.closed_row('dropout', 40, None), 'FAILED', 'left open'),
            (soak_site.closed_row('dropout', None, None), 'FAILED', 'never went away'),
        ]
        for row, want, why in cases:
            self.assertEqual(want, row[2], row)
            if why:
                self.assertIn(why, row[3])


class Writing(unittest.TestCase):
    def test_said_recording_over_a_hole_fails(self):
        site = soak_site.Site.__new__(soak_site.Site)
        site.start_wall = 1000.0
        site.records = {1: [1, 1000000, 1030000, 750], 2: [1, 1060000, 1090000, 750]}
        site.said = {1: [(t, True) for t in range(1000000, 1090000, 5000)]}
        self.assertGreaterEqual(site.silent_spells(1, 1090000), 10)
        site.said = {1: [(t, t < 1030000 or t >= 1060000) for t in range(1000000, 1090000, 5000)]}
        self.assertEqual(0, site.silent_spells(1, 1090000))


@unittest.skipUnless(os.environ.get('KV_SOAK_SERVER'), 'KV_SOAK_SERVER names the server to run')
class CraftedFaults(unittest.TestCase):
    """One short run of the site with every crafted fault, each on a camera
    or load of its own: each fails the run on the row that must catch it,
    naming its first trace, and the cameras without a fault hold."""

    @classmethod
    def setUpClass(cls):
        run = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'soak_site.py'),
                              os.environ['KV_SOAK_SERVER'], '20', '0', '--fault', ','.join(soak_site.FAULTS)],
                             capture_output=True, text=True, timeout=400)
        cls.run_, cls.rows = run, {}
        kept = re.search(r'the work folder is kept: (\S+)', run.stdout)
        if kept:
            # A run that ended before its table (the server did not start)
            # leaves none: the tests then fail on the run's output.
            table = os.path.join(kept.group(1), 'table.txt')
            if os.path.exists(table):
                with open(table) as f:
                    cls.rows = {(r[0], r[1]): (r[2], r[3]) for r in (line.rstrip('\n').split('\t') for line in f)}
            shutil.rmtree(kept.group(1), True)

    def setUp(self):
        self.assertTrue(self.rows, 'the run wrote no table:\n' + self.run_.stdout + self.run_.stderr)

    def test_each_fault_fails_its_row(self):
        self.assertEqual(1, self.run_.returncode, self.run_.stdout + self.run_.stderr)
        expected = [
            # row, its first trace
            (('frames', 'tcp'), r'record \d+ changed on disk after it was read: it is cut: frame \d+ of \d+ .* '
                                r'past the end of its data'),
            (('frames', 'drift'), r"record \d+ picture 11 was never sent by this camera: it is tcp's clip picture 3"),
            # Its count against the ledger goes either way (the thief's pace
            # against the camera's on a busy machine); its record holds the
            # thief's pictures.
            (('frames', 'udp'), r"record \d+ picture \d+ was never sent by this camera: it is tcp's clip picture"),
            (('frames', 'burst'), r'the records hold 5 pictures more than the ledger recorded'),
            (('frames', 'oversize'), r'record \d+: its row begins 40\d\d ms before its first picture'),
            (('load', 'flood'), r'it ended: RuntimeError: made to end.*it stopped early'),
        ]
        for row, trace in expected:
            self.assertEqual('FAILED', self.rows[row][0], (row, self.rows[row]))
            self.assertRegex(self.rows[row][1], trace, row)
        for camera in ('mjpeg',):
            self.assertEqual('held', self.rows[('frames', camera)][0], (camera, self.rows[('frames', camera)]))

    # A camera that goes away has its record closed within the row's time
    # (the row's failing on a record left open is in the unit table).
    def test_a_frozen_camera_has_its_record_closed(self):
        self.assertEqual('held', self.rows[('closed', 'dropout')][0], self.rows[('closed', 'dropout')])


if __name__ == '__main__':
    unittest.main()
