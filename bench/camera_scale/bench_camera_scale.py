#!/usr/bin/python3
"""What each camera costs the server at rest and when it cannot be reached.

Runs the built koravel-server in a temporary work directory with N cameras
(default 100, 1000 and 10000; other counts as arguments), once with every
camera turned off (at rest) and once with every camera pointed at an RTSP
address that refuses connections (unreachable: the source asks again after
1, 2, 5 s, then every 10 s), and once with no camera. After the start it
waits KV_BENCH_SCALE_SECONDS (default 20) and prints the process's threads,
open descriptors and RSS, and the cost per camera against the run without
cameras. Goal: an unreachable camera costs no thread and no descriptor of
its own (the threads stay under the server's own plus the 64 open slots of
the reopen scheduler, printed as a ratio of the process's thread limit) and
less than 200 kB of RSS.
"""
import json, os, shutil, signal, socket, subprocess, sys, tempfile, time

SERVER = "$<TARGET_FILE:koravel-server>"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def proc(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def run(count, kind, seconds):
    work = tempfile.mkdtemp(prefix="bench-scale-")
    env = dict(os.environ, XDG_DATA_HOME=work + "/data", XDG_RUNTIME_DIR=work + "/run")
    os.makedirs(work + "/run")
    config = work + "/data/KoravelServer/camcored.config"
    first = subprocess.Popen([SERVER], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while not os.path.exists(config) and time.time() < deadline:
        time.sleep(0.2)
    time.sleep(2)
    first.send_signal(signal.SIGTERM)
    first.wait(60)
    with open(config) as f:
        c = json.load(f)
    c["localView"]["streamerPort"] = free_port()
    refused = free_port()
    cams = []
    for i in range(1, count + 1):
        cam = {"id": i, "name": "Camera %d" % i, "urlHigh": "rtsp://127.0.0.1:%d/c%d" % (refused, i)}
        if kind == "rest":
            cam["isTurnedOff"] = True
        cams.append(cam)
    c["cameras"] = cams
    with open(config, "w") as f:
        json.dump(c, f)
    out = open(work + "/out.log", "w")
    began = time.time()
    server = subprocess.Popen([SERVER], env=env, stdout=out, stderr=subprocess.STDOUT)
    while time.time() - began < 300:
        with open(work + "/out.log") as f:
            if "is running" in f.read():
                break
        if server.poll() is not None:
            break
        time.sleep(0.2)
    started = time.time() - began
    time.sleep(seconds)
    row = {"threads": proc(server.pid, "Threads"), "rss": proc(server.pid, "VmRSS"),
           "fds": len(os.listdir("/proc/%d/fd" % server.pid)), "start": started}
    stopping = time.time()
    server.send_signal(signal.SIGTERM)
    server.wait(120)
    row["stop"] = time.time() - stopping
    shutil.rmtree(work, ignore_errors=True)
    return row


def main():
    counts = [int(a) for a in sys.argv[1:]] or [100, 1000, 10000]
    seconds = float(os.environ.get("KV_BENCH_SCALE_SECONDS", "20"))
    with open("/proc/sys/kernel/threads-max") as f:
        limit = int(f.read())
    base = run(0, "none", seconds)
    print("no camera: %d threads, %d descriptors, %.1f MB RSS" % (base["threads"], base["fds"], base["rss"] / 1024))
    ok = True
    for n in counts:
        for kind in ("rest", "unreachable"):
            r = run(n, kind, seconds)
            per = lambda k: (r[k] - base[k]) / n
            print("%6d cameras %-11s: %5d threads (%.2f a camera, %.5f of the thread limit), %d descriptors "
                  "(%.3f a camera), %.1f MB RSS (%.1f kB a camera), running after %.1f s, stopped in %.1f s"
                  % (n, kind, r["threads"], per("threads"), r["threads"] / limit, r["fds"], per("fds"),
                     r["rss"] / 1024, per("rss"), r["start"], r["stop"]))
            if r["threads"] > base["threads"] + 64 + 16 or per("rss") > 200:
                ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
