#!/usr/bin/python3
"""Each invariant of the long run (soak_site.py) fed a fault made for it:
the run must see it. Usage: soak_site_test.py (unittest's options)."""
import os
import shutil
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


class Frames(unittest.TestCase):
    def test_each_way_a_picture_goes_missing_fails(self):
        cases = [
            # sent, unreadable, /streams/info entry, result
            (300, 0, ledger(300, 290, behind=10), 'held'),
            (300, 0, ledger(300, 300), 'held'),
            (301, 0, ledger(300, 300), 'FAILED'),      # one never reached the server
            (300, 0, ledger(300, 299), 'FAILED'),      # one received, neither kept nor counted
            (300, 0, ledger(300, 290, behind=9), 'FAILED'),
            (300, 1, ledger(300, 300), 'FAILED'),      # a line of the count unreadable
            (None, 0, ledger(300, 300), 'FAILED'),     # not counted
            (300, 0, {'dropped_frames': 0}, 'FAILED'),  # no ledger
            (300, 0, None, 'FAILED'),
        ]
        for sent, unreadable, entry, want in cases:
            got, detail = soak_site.frames_verdict(sent, unreadable, soak_site.ledger_of(entry))
            self.assertEqual(want, got, (sent, unreadable, entry, detail))

    def test_a_line_of_the_count_that_does_not_read_is_counted_not_skipped(self):
        lines = ['/video 1 10.5\n', '/video 2 11.0\n', 'garbage\n', '/video 3 x\n', '/video 4 99.0\n', '\n']
        self.assertEqual((2, 2), soak_site.count_sent(lines, until_mono=20.0))


class Clock(unittest.TestCase):
    def test_times_off_the_wall_clock(self):
        start, now = 1000000, 2000000
        self.assertIsNone(soak_site.clock_fault(start, now, now, start))
        self.assertIsNone(soak_site.clock_fault(start - 1500, now + 1500, now, start))
        self.assertIn('before the run', soak_site.clock_fault(start - 5000, now, now, start))
        self.assertIn('ahead of the clock', soak_site.clock_fault(start, now + 100000, now, start))

    def test_records_ahead_of_the_clock_are_seen_open_and_closed(self):
        """An archive whose open record's newest frame is 100 s ahead and
        whose closed one ends 900 s ahead: both named, once each."""
        site = soak_site.Site.__new__(soak_site.Site)
        site.archive = tempfile.mkdtemp(prefix='soak-clock.')
        self.addCleanup(shutil.rmtree, site.archive)
        site.lock = threading.Lock()
        site.cams = {1: {'name': 'tcp'}}
        site.records, site.clock_bad, site.clock_seen = {}, [], set()
        site.start_wall = time.time() - 60
        now = int(time.time() * 1000)
        db = sqlite3.connect(os.path.join(site.archive, 'archive.db'))
        db.execute('create table archive (id integer, streamId integer, beginTime integer, endTime integer, '
                   'frameCount integer)')
        db.executemany('insert into archive values (?, ?, ?, ?, ?)', [
            (1001, 1, now - 30000, now - 20000, 250),   # right
            (1002, 1, now - 10000, 0, None),            # open, right when first seen
            (1003, 1, now - 5000, 0, None),             # open, right when first seen
        ])
        db.commit()
        os.mkdir(os.path.join(site.archive, '1'))

        def frames(rid, *times):
            with open(os.path.join(site.archive, '1', '%d_idx' % rid), 'wb') as f:
                for t in times:
                    f.write(struct.pack('<qqq', 0, t, 0))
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


class Flat(unittest.TestCase):
    def test_growth_and_too_few_samples_fail(self):
        steady = [(t, 100000, 50, 40) for t in range(300, 1800, 10)]
        self.assertTrue(all(r[2] == 'held' for r in soak_site.flat_rows(steady, 300)))
        growing = [(t, 100000 + t * 100, 50, 40) for t in range(300, 1800, 10)]
        self.assertIn('FAILED', [r[2] for r in soak_site.flat_rows(growing, 300) if r[1] == 'memory'])
        self.assertEqual('FAILED', soak_site.flat_rows(steady[:2], 300)[0][2])


class Answered(unittest.TestCase):
    def test_a_slow_or_missing_answer_fails(self):
        self.assertEqual('held', soak_site.answered_row([(0, 0.01), (2, 0.2)])[2])
        self.assertEqual('FAILED', soak_site.answered_row([(0, 0.01), (2, 1.5)])[2])
        self.assertEqual('FAILED', soak_site.answered_row([(0, 0.01), (2, None)])[2])
        self.assertEqual('FAILED', soak_site.answered_row([])[2])


class Writing(unittest.TestCase):
    def test_said_recording_over_a_hole_fails(self):
        site = soak_site.Site.__new__(soak_site.Site)
        site.start_wall = 1000.0
        site.records = {1: [1, 1000000, 1030000, 750], 2: [1, 1060000, 1090000, 750]}
        site.said = {1: [(t, True) for t in range(1000000, 1090000, 5000)]}
        self.assertGreaterEqual(site.silent_spells(1, 1090000), 10)
        site.said = {1: [(t, t < 1030000 or t >= 1060000) for t in range(1000000, 1090000, 5000)]}
        self.assertEqual(0, site.silent_spells(1, 1090000))


if __name__ == '__main__':
    unittest.main()
