#!/usr/bin/python3
"""What each camera costs the server at rest and when it cannot be reached.

Runs the built koravel-server in a temporary work directory with N cameras
(default 1000, 4096 and 10000; other counts as arguments; the server runs
the first 4,096 of them, the reachable camera of a row the last of those),
and once with no camera. The rows:
  rest         every camera turned off;
  unreachable  every camera at an RTSP address that refuses connections;
  silent       every camera at an address of its own that never answers
               (its packets are dropped: every connect stays in SYN-SENT,
               as for cameras unplugged one by one), and one reachable RTSP
               camera;
  recorded     half the cameras at one address that never answers (a
               recorder that is down), half refused, a fifth of each
               HTTP-FLV, all recorded continuously, and one reachable RTSP
               camera, recorded too.
The silent and recorded rows run in a network namespace of their own with
an nftables rule that drops what goes to 127.0.0.2 and 127.1.0.0/16 (root,
`ip` and `nft`; without them those rows are left out, saying why). After the start the
bench waits KV_BENCH_SCALE_SECONDS (default 20) and prints the process's
threads, open descriptors and RSS, and the cost per camera against the run
without cameras; the time until /status first answered and, where there is
one, until the reachable camera was online (its frames arrived), both from
the process's start. Goal: a camera that cannot be reached costs no thread
and no descriptor of its own (the threads stay under the server's own plus
40: the pools that come with the first camera, 16 device-control contexts
among them, and the 16 threads of the record steps while records retry;
printed as a ratio of the process's thread limit) and less than 200 kB
of RSS, and the reachable camera plays within 10 s at 1,000 cameras.
"""
import json, os, shutil, signal, socket, subprocess, sys, tempfile, time, urllib.request

SERVER = "$<TARGET_FILE:koravel-server>"
RTSP_PEER = "@KV_SOURCE_DIR@/tests/support/peers/rtsp_server.py"
SILENT = "127.0.0.2"
SILENT_RANGE = "127.1.0.0/16"  # an address for each silent camera


def free_port(prefix):
    # A port free inside the namespace: every one is, but for the server's own.
    if prefix:
        return 20000 + os.getpid() % 10000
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


class Namespace:
    """A network namespace with loopback up and 127.0.0.2 dropped."""

    def __init__(self):
        self.name = "kvbench-scale-%d" % os.getpid()
        subprocess.run(["ip", "netns", "add", self.name], check=True, capture_output=True)
        try:
            subprocess.run(["ip", "-n", self.name, "link", "set", "lo", "up"], check=True, capture_output=True)
            rules = ("table inet kvbench {\n  chain out { type filter hook output priority 0; "
                     "ip daddr { %s, %s } drop; }\n}\n" % (SILENT, SILENT_RANGE))
            subprocess.run(self.prefix() + ["nft", "-f", "-"], input=rules.encode(), check=True, capture_output=True)
        except Exception:
            self.close()
            raise

    def prefix(self):
        return ["ip", "netns", "exec", self.name]

    def close(self):
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)


def namespace_or_why():
    if os.geteuid() != 0:
        return None, "not root"
    for tool in ("ip", "nft"):
        if not shutil.which(tool):
            return None, "%s is missing" % tool
    try:
        return Namespace(), None
    except subprocess.CalledProcessError as e:
        return None, (e.stderr or b"").decode(errors="replace").strip()


def get(prefix, url, timeout=5):
    if not prefix:
        try:
            with urllib.request.urlopen(url, timeout=timeout) as r:
                return r.status, r.read()
        except Exception:
            return 0, b""
    r = subprocess.run(prefix + ["curl", "-s", "-m", str(timeout), "-w", "\n%{http_code}", url],
                       capture_output=True)
    body, _, code = r.stdout.rpartition(b"\n")
    return int(code or 0), body


def camera_url(kind, i, count, refused):
    if kind == "silent":
        return "rtsp://127.1.%d.%d/c%d" % (i // 256, i % 256, i)
    host = SILENT if i <= count // 2 else "127.0.0.1:%d" % refused
    return ("http-flv://%s/c%d.flv" if i % 5 == 0 else "rtsp://%s/c%d") % (host, i)


def run(count, kind, seconds, ns=None):
    prefix = ns.prefix() if ns else []
    work = tempfile.mkdtemp(prefix="bench-scale-")
    env = dict(os.environ, XDG_DATA_HOME=work + "/data", XDG_RUNTIME_DIR=work + "/run")
    os.makedirs(work + "/run")
    config = work + "/data/KoravelServer/camcored.config"
    first = subprocess.Popen(prefix + [SERVER], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while not os.path.exists(config) and time.time() < deadline:
        time.sleep(0.2)
    time.sleep(2)
    first.send_signal(signal.SIGTERM)
    first.wait(60)
    with open(config) as f:
        c = json.load(f)
    port = free_port(prefix)
    c["localView"]["streamerPort"] = port
    refused = port + 1
    camera = None
    if kind in ("silent", "recorded"):
        camera = subprocess.Popen(prefix + [sys.executable, RTSP_PEER, str(port + 2), "", "", "320", "240", "25",
                                            "500", "25", "1"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        while "listening" not in camera.stdout.readline():
            if camera.poll() is not None:
                raise RuntimeError("the RTSP camera did not start")
    cams = []
    for i in range(1, count + 1):
        if kind in ("rest", "unreachable"):
            cam = {"id": i, "name": "Camera %d" % i, "urlHigh": "rtsp://127.0.0.1:%d/c%d" % (refused, i)}
            if kind == "rest":
                cam["isTurnedOff"] = True
        else:
            cam = {"id": i, "name": "Camera %d" % i, "urlHigh": camera_url(kind, i, count, refused)}
        if kind == "recorded":
            cam["archiveId"] = c["archive"]["id"]
            cam["recordType"] = "continuous"
        cams.append(cam)
    reachable = None
    if camera:
        # The last of the cameras the server runs (it runs the first 4,096).
        reachable = count + 1
        cam = {"id": reachable, "name": "Reachable", "urlHigh": "rtsp://127.0.0.1:%d/live" % (port + 2)}
        if kind == "recorded":
            cam["archiveId"] = c["archive"]["id"]
            cam["recordType"] = "continuous"
        cams.insert(min(count + 1, 4096) - 1, cam)
    c["cameras"] = cams
    with open(config, "w") as f:
        json.dump(c, f)
    token = c["localView"].get("passwordHash", "")
    base = "http://127.0.0.1:%d" % port
    out = open(work + "/out.log", "w")
    began = time.time()
    server = subprocess.Popen(prefix + [SERVER], env=env, stdout=out, stderr=subprocess.STDOUT)
    status = online = None
    while time.time() - began < 300 and server.poll() is None:
        now = time.time() - began
        if status is None and get(prefix, "%s/status?authToken=%s" % (base, token), 2)[0] == 200:
            status = time.time() - began
        if status is not None and reachable and online is None:
            code, body = get(prefix, "%s/streams/info?authToken=%s" % (base, token), 10)
            try:
                if code == 200 and any(s.get("id") == reachable and s.get("online") for s in json.loads(body)):
                    online = time.time() - began
            except ValueError:
                pass
        if status is not None and (online is not None or not reachable):
            break
        if reachable and now > 120:
            break
        time.sleep(0.2)
    left = seconds - (time.time() - began)
    if left > 0:
        time.sleep(left)
    row = {"threads": proc(server.pid, "Threads"), "rss": proc(server.pid, "VmRSS"),
           "fds": len(os.listdir("/proc/%d/fd" % server.pid)), "status": status, "online": online}
    stopping = time.time()
    server.send_signal(signal.SIGTERM)
    server.wait(120)
    row["stop"] = time.time() - stopping
    if camera:
        camera.terminate()
        camera.wait(30)
    shutil.rmtree(work, ignore_errors=True)
    return row


def seconds_text(value):
    return "%.1f s" % value if value is not None else "never"


def main():
    counts = [int(a) for a in sys.argv[1:]] or [1000, 4096, 10000]
    seconds = float(os.environ.get("KV_BENCH_SCALE_SECONDS", "20"))
    with open("/proc/sys/kernel/threads-max") as f:
        limit = int(f.read())
    base = run(0, "none", seconds)
    print("no camera: %d threads, %d descriptors, %.1f MB RSS, /status after %s"
          % (base["threads"], base["fds"], base["rss"] / 1024, seconds_text(base["status"])))
    ns, why = namespace_or_why()
    if not ns:
        print("silent and recorded rows left out: %s" % why)
    ok = True
    try:
        for n in counts:
            for kind in ("rest", "unreachable", "silent", "recorded"):
                if kind in ("silent", "recorded") and not ns:
                    continue
                r = run(n, kind, seconds, ns if kind in ("silent", "recorded") else None)
                per = lambda k: (r[k] - base[k]) / n
                line = ("%6d cameras %-11s: %5d threads (%.3f a camera, %.5f of the thread limit), %d descriptors "
                        "(%.3f a camera), %.1f MB RSS (%.1f kB a camera), /status after %s"
                        % (n, kind, r["threads"], per("threads"), r["threads"] / limit, r["fds"], per("fds"),
                           r["rss"] / 1024, per("rss"), seconds_text(r["status"])))
                if kind in ("silent", "recorded"):
                    line += ", reachable camera online after %s" % seconds_text(r["online"])
                print(line + ", stopped in %.1f s" % r["stop"], flush=True)
                if r["threads"] > base["threads"] + 40 or per("rss") > 200:
                    ok = False
                if kind in ("silent", "recorded") and n <= 1000 and (r["online"] is None or r["online"] > 10):
                    ok = False
    finally:
        if ns:
            ns.close()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
