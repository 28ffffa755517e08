#!/usr/bin/env python3
"""The whole server under load, against its engines measured in the same run.

For each camera count (16, 64, 256 by default) starts koravel-server with that
many passthrough cameras (one local RTSP server feeds them all, 640x360 at
25 fps and 600 kbit/s), every camera recorded continuously into an archive in
a temporary folder and watched by 10 HTTP-FLV viewers (a viewer refused
before its camera's first frame tries again, as a player would). After a warm-up it
measures, over a window: the server's CPU per camera (share of one core), its
resident memory, and the video frames the viewers lost (frames expected at
the camera's rate minus frames received).

Then it runs the engine-level benchmarks of the same build (bench_archive
and bench_flv_fanout), turns their figures into the CPU one camera costs
there (one recorded stream plus 10 fan-out viewers at the same bit rate) and
prints the ratio whole server / engines (goal <= 1.25).

    bench_server [--cameras 16 64 256] [--viewers 10] [--seconds 10]
"""
import argparse
import asyncio
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FPS = 25
KBITS = 600
CLK_TCK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class Viewer:
    """One HTTP-FLV client: de-chunks the body and counts video tags."""

    def __init__(self):
        self.frames = 0
        self.bytes = 0
        self.failed = None

    async def run(self, port, path, stop):
        try:
            # A camera that has not delivered its first frame yet is refused:
            # try again, as a player would.
            while True:
                reader, writer = await asyncio.open_connection("127.0.0.1", port)
                writer.write(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
                head = await reader.readuntil(b"\r\n\r\n")
                if head.startswith(b"HTTP/1.1 200"):
                    self.failed = None
                    break
                self.failed = head.split(b"\r\n", 1)[0].decode(errors="replace")
                writer.close()
                if stop.is_set():
                    return
                await asyncio.sleep(0.5)
            chunked = b"chunked" in head.lower()
            flv = bytearray()
            while not stop.is_set():
                if chunked:
                    size = int((await reader.readuntil(b"\r\n")).strip() or b"0", 16)
                    if size == 0:
                        break
                    data = await reader.readexactly(size + 2)
                    flv += data[:-2]
                else:
                    data = await reader.read(65536)
                    if not data:
                        break
                    flv += data
                self.bytes += len(data)
                # FLV: a 9-byte header and a 4-byte size, then tags of an
                # 11-byte header, the body and a 4-byte trailer.
                pos = 13 if flv[:3] == b"FLV" else 0
                if pos and len(flv) < 13:
                    continue
                while len(flv) - pos >= 11:
                    size = int.from_bytes(flv[pos + 1:pos + 4], "big")
                    if len(flv) - pos < 11 + size + 4:
                        break
                    if flv[pos] == 9:
                        self.frames += 1
                    pos += 11 + size + 4
                del flv[:pos]
            writer.close()
        except (OSError, asyncio.IncompleteReadError, ValueError) as e:
            self.failed = str(e)


def run_case(server_bin, rtsp_port, cameras, viewers_per_camera, seconds):
    work = tempfile.mkdtemp(prefix="kv-bench-server.")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"), XDG_RUNTIME_DIR=os.path.join(work, "run"))
    os.makedirs(env["XDG_DATA_HOME"], mode=0o700)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    config_path = os.path.join(env["XDG_DATA_HOME"], "KoravelServer", "camcored.config")
    server = None
    try:
        first = subprocess.Popen([server_bin], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(config_path), 30):
            raise RuntimeError("the server wrote no configuration")
        time.sleep(1)
        first.send_signal(signal.SIGTERM)
        first.wait(60)
        with open(config_path) as f:
            config = json.load(f)
        port = free_port()
        config["localView"]["streamerPort"] = port
        config["localView"]["limit"] = cameras * viewers_per_camera + 64
        config["localView"]["liveLimit"] = cameras * viewers_per_camera + 16
        template = config["cameras"][0]
        config["cameras"] = []
        for i in range(cameras):
            camera = dict(template)
            camera.update(id=i + 1, name=f"Camera {i + 1}", urlHigh=f"rtsp://127.0.0.1:{rtsp_port}/video")
            config["cameras"].append(camera)
        with open(config_path, "w") as f:
            json.dump(config, f)
        os.chmod(config_path, 0o600)

        server = subprocess.Popen([server_bin], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: accepts(port), 60):
            raise RuntimeError("the server did not start")
        token = config["localView"]["passwordHash"]
        paths = [f"/flv/live?camera={c + 1}&authToken={token}"
                 for c in range(cameras) for _ in range(viewers_per_camera)]

        async def measure():
            stop = asyncio.Event()
            viewers = [Viewer() for _ in paths]
            tasks = [asyncio.create_task(v.run(port, p, stop)) for v, p in zip(viewers, paths)]
            await asyncio.sleep(8)  # warm-up: every viewer has its first key frame
            before = [(v.frames, v.bytes) for v in viewers]
            t0, cpu0 = time.monotonic(), cpu_seconds(server.pid)
            await asyncio.sleep(seconds)
            window, cpu = time.monotonic() - t0, cpu_seconds(server.pid) - cpu0
            stop.set()
            for t in tasks:
                t.cancel()
            await asyncio.gather(*tasks, return_exceptions=True)
            return viewers, before, window, cpu

        viewers, before, window, cpu = asyncio.run(measure())
        expected = FPS * window
        received = [v.frames - b[0] for v, b in zip(viewers, before)]
        delivered = sum(v.bytes - b[1] for v, b in zip(viewers, before))
        lost = sum(max(0, int(expected - r - 2)) for r in received)
        failed = sum(1 for v in viewers if v.failed)
        return {
            "cameras": cameras,
            "viewers": len(viewers),
            "cpu_per_camera": cpu / window / cameras,
            "rss": rss_mib(server.pid),
            "lost": lost,
            "expected": int(expected) * len(viewers),
            "failed": failed,
            "why": next((v.failed for v in viewers if v.failed), ""),
            "kbits": delivered * 8 / 1000 / max(1, len(viewers)) / window,
        }
    finally:
        if server and server.poll() is None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(60)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(work, ignore_errors=True)


def engine_cost(bin_dir, viewers_per_camera):
    """CPU share of one core for one camera in the engine benchmarks."""
    try:
        fanout = subprocess.run([os.path.join(bin_dir, "bench_flv_fanout"), "100"], capture_output=True, text=True)
        archive = subprocess.run([os.path.join(bin_dir, "bench_archive")], capture_output=True, text=True)
    except OSError as e:
        print(f"engines: not run ({e}); build with -DKV_BUILD_BENCH=ON")
        return None
    per_core = re.search(r"media routes:.*?([\d.]+) viewers per core", fanout.stdout)
    clip = re.search(r"clip: \d+ frames, ([\d.]+) Mbit/s", archive.stdout)
    streams = re.findall(r"streams=\s*(\d+):.*?([\d.]+) real-time streams per core", archive.stdout)
    if not per_core or not clip or not streams:
        print(fanout.stdout + fanout.stderr + archive.stdout + archive.stderr)
        return None
    viewer_cost_per_kbit = 1.0 / float(per_core.group(1)) / KBITS  # the fan-out ran at 600 kbit/s
    stream_cost = {int(n): 1.0 / float(v) for n, v in streams}
    clip_kbits = float(clip.group(1)) * 1000
    print(f"engines: fan-out {float(per_core.group(1)):.0f} viewers per core at {KBITS} kbit/s; archive "
          + ", ".join(f"{n} streams: {1 / c:.0f} per core" for n, c in sorted(stream_cost.items()))
          + f" at {clip_kbits:.0f} kbit/s")
    return viewer_cost_per_kbit, stream_cost, clip_kbits


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--cameras", type=int, nargs="+", default=[16, 64, 256])
    parser.add_argument("--viewers", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()

    rtsp_port = free_port()
    python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else "python3"
    rtsp = subprocess.Popen([python, os.path.join(ROOT, "tests/support/peers/rtsp_server.py"), str(rtsp_port), "", "",
                             "640", "360", str(FPS), str(KBITS), "50", "1"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    status = 0
    try:
        if not wait_for(lambda: accepts(rtsp_port), 20):
            sys.exit("bench_server: the RTSP server did not start")
        results = []
        for n in args.cameras:
            try:
                r = run_case(args.server, rtsp_port, n, args.viewers, args.seconds)
            except RuntimeError as e:
                print(f"cameras={n}: {e}")
                status = 1
                continue
            results.append(r)
            print(f"cameras={n:3d}, {r['viewers']} viewers: CPU {r['cpu_per_camera'] * 100:.2f} % of a core per "
                  f"camera, RSS {r['rss']:.0f} MiB, frames lost {r['lost']} of {r['expected']}"
                  f"{', viewers refused ' + str(r['failed']) + ' (' + r['why'] + ')' if r['failed'] else ''} (goal 0), "
                  f"{r['kbits']:.0f} kbit/s per viewer", flush=True)
            if r["lost"] or r["failed"]:
                status = 1
        engines = engine_cost(args.bin_dir, args.viewers)
        if engines and results:
            viewer_cost_per_kbit, stream_cost, clip_kbits = engines
            for r in results:
                nearest = min(stream_cost, key=lambda k: abs(k - r["cameras"]))
                # The engines' cost at the bit rate the viewers got.
                engine = r["kbits"] * (args.viewers * viewer_cost_per_kbit + stream_cost[nearest] / clip_kbits)
                print(f"cameras={r['cameras']:3d}: engines {engine * 100:.2f} % of a core per camera; "
                      f"ratio whole server / engines {r['cpu_per_camera'] / engine:.2f} (goal <= 1.25)")
    finally:
        rtsp.kill()
        rtsp.wait()
    return status


if __name__ == "__main__":
    sys.exit(main())
