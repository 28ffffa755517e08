#!/usr/bin/python3
"""Runs a program inside the sandbox a systemd unit file describes, without
systemd: for the package test on machines where systemd is not the init.

    unit_sandbox.py UNIT --rw DIR... [--keep DIR...] -- PROGRAM ARG...

The process becomes PROGRAM (same pid: signals reach it), after these of the
unit's [Service] settings are applied as systemd applies them:

- with root, in a mount namespace of its own (where one can be made):
  ProtectSystem=strict (every mount read-only but the --rw folders, which
  stand for ReadWritePaths=), PrivateTmp= (an empty /tmp and /var/tmp; the
  --rw and --keep folders that lie there are mounted back), PrivateDevices=
  (a /dev of null, zero, full, random, urandom, tty and shm), ProtectHome=
  (empty /home, /root, /run/user), ProtectKernelTunables= (/proc/sys and
  /sys read-only);
- CapabilityBoundingSet= (the capabilities it names, none when empty) and
  NoNewPrivileges=;
- LimitNOFILE= (soft:hard, or one value for both; where the hard limit may
  not be raised, the soft one up to the hard one there);
- SystemCallFilter= (the allow list, then the ~ lists taken out, the sets
  expanded by systemd-analyze syscall-filter) with SystemCallErrorNumber=,
  RestrictAddressFamilies= and MemoryDenyWriteExecute=, as one seccomp
  filter (python3-seccomp).

It prints what it applied on standard error, one "unit_sandbox:" line.
"""
import ctypes
import errno
import os
import resource
import subprocess
import sys

import seccomp

CLONE_NEWNS = 0x00020000
PR_SET_NO_NEW_PRIVS = 38
PR_CAPBSET_DROP = 24
PR_CAP_AMBIENT = 47
PR_CAP_AMBIENT_CLEAR_ALL = 4
PROT_WRITE, PROT_EXEC = 0x2, 0x4
SHM_EXEC = 0o100000
CAPABILITIES = [
    "CAP_CHOWN", "CAP_DAC_OVERRIDE", "CAP_DAC_READ_SEARCH", "CAP_FOWNER", "CAP_FSETID", "CAP_KILL",
    "CAP_SETGID", "CAP_SETUID", "CAP_SETPCAP", "CAP_LINUX_IMMUTABLE", "CAP_NET_BIND_SERVICE",
    "CAP_NET_BROADCAST", "CAP_NET_ADMIN", "CAP_NET_RAW", "CAP_IPC_LOCK", "CAP_IPC_OWNER", "CAP_SYS_MODULE",
    "CAP_SYS_RAWIO", "CAP_SYS_CHROOT", "CAP_SYS_PTRACE", "CAP_SYS_PACCT", "CAP_SYS_ADMIN", "CAP_SYS_BOOT",
    "CAP_SYS_NICE", "CAP_SYS_RESOURCE", "CAP_SYS_TIME", "CAP_SYS_TTY_CONFIG", "CAP_MKNOD", "CAP_LEASE",
    "CAP_AUDIT_WRITE", "CAP_AUDIT_CONTROL", "CAP_SETFCAP", "CAP_MAC_OVERRIDE", "CAP_MAC_ADMIN",
    "CAP_SYSLOG", "CAP_WAKE_ALARM", "CAP_BLOCK_SUSPEND", "CAP_AUDIT_READ", "CAP_PERFMON", "CAP_BPF",
    "CAP_CHECKPOINT_RESTORE",
]
FAMILIES = {"AF_UNIX": 1, "AF_INET": 2, "AF_INET6": 10, "AF_NETLINK": 16, "AF_PACKET": 17}

libc = ctypes.CDLL(None, use_errno=True)


def fail(text):
    sys.exit("unit_sandbox: " + text)


def read_service(path):
    """The [Service] settings: name -> list of values, in order."""
    settings, section = {}, None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line
            elif section == "[Service]" and "=" in line:
                name, value = line.split("=", 1)
                settings.setdefault(name, []).append(value)
    return settings


def yes(settings, name):
    return settings.get(name, ["no"])[-1] in ("yes", "true", "1", "on", "strict", "full")


MS_RDONLY, MS_NOSUID, MS_NODEV, MS_REMOUNT, MS_BIND, MS_REC, MS_PRIVATE = 1, 2, 4, 32, 4096, 16384, 1 << 18


def mount(source, target, kind=None, flags=0, options=None):
    if libc.mount(source.encode() if source else None, target.encode(), kind.encode() if kind else None, flags,
                  options.encode() if options else None) != 0:
        fail("mount %s on %s: %s" % (source, target, os.strerror(ctypes.get_errno())))


def tmpfs(target, mode):
    mount("tmpfs", target, "tmpfs", MS_NOSUID | MS_NODEV, "mode=" + mode)


def bind(source, target):
    mount(source, target, None, MS_BIND)


def mount_points():
    with open("/proc/self/mountinfo") as f:
        return [line.split()[4].replace("\\040", " ") for line in f]


def under(path, top):
    return path == top or path.startswith(top.rstrip("/") + "/")


def mount_sandbox(settings, rw, keep):
    """False when no mount namespace can be made (a container without
    CAP_SYS_ADMIN): the file system is then the caller's."""
    if libc.unshare(CLONE_NEWNS) != 0:
        return False
    mount(None, "/", None, MS_REC | MS_PRIVATE)
    # Paths to the folders that survive the empty mounts over their parents.
    held = {d: os.open(d, os.O_PATH | os.O_DIRECTORY) for d in rw + keep}

    def mount_back(top):
        for d, fd in held.items():
            if under(d, top):
                os.makedirs(d, exist_ok=True)
                bind("/proc/self/fd/%d" % fd, d)

    if yes(settings, "PrivateTmp"):
        for top in ("/tmp", "/var/tmp"):
            if os.path.isdir(top):
                tmpfs(top, "1777")
                mount_back(top)
    if yes(settings, "ProtectHome"):
        for top in ("/home", "/root", "/run/user"):
            if os.path.isdir(top):
                tmpfs(top, "0755")
                mount_back(top)
    if yes(settings, "PrivateDevices"):
        nodes = {n: os.open("/dev/" + n, os.O_PATH) for n in ("null", "zero", "full", "random", "urandom", "tty")}
        mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755")
        for n, fd in nodes.items():
            open("/dev/" + n, "w").close()
            bind("/proc/self/fd/%d" % fd, "/dev/" + n)
        os.mkdir("/dev/shm")
        tmpfs("/dev/shm", "1777")
        for name, target in (("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"), ("stdout", "/proc/self/fd/1"),
                             ("stderr", "/proc/self/fd/2")):
            os.symlink(target, "/dev/" + name)
    # Every folder the service writes is a mount of its own, left writable.
    writable = set()
    for d in rw:
        if d not in mount_points():
            bind(d, d)
        writable.add(d)
    if yes(settings, "PrivateTmp"):
        writable.update(("/tmp", "/var/tmp"))
    if yes(settings, "ProtectKernelTunables"):
        bind("/proc/sys", "/proc/sys")
    if settings.get("ProtectSystem", [""])[-1] == "strict":
        for point in mount_points():
            api = any(under(point, top) for top in ("/proc", "/dev")) and not under(point, "/proc/sys")
            if point in writable or api or (under(point, "/sys") and not yes(settings, "ProtectKernelTunables")):
                continue
            # A mount that refuses (locked flags) stays as it is.
            libc.mount(None, point.encode(), None, MS_REMOUNT | MS_BIND | MS_RDONLY, None)
    return True


def drop_capabilities(settings):
    kept = set()
    for value in settings.get("CapabilityBoundingSet", []):
        kept = set() if not value else kept | set(value.split())
    last = int(open("/proc/sys/kernel/cap_last_cap").read())
    for cap in range(last + 1):
        name = CAPABILITIES[cap] if cap < len(CAPABILITIES) else ""
        if name not in kept and libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0:
            fail("dropping capability %d: %s" % (cap, os.strerror(ctypes.get_errno())))
    libc.prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0)


def expand(name, seen=None):
    """The system calls of a name or a @set (systemd's lists)."""
    if not name.startswith("@"):
        return {name}
    seen = seen if seen is not None else set()
    if name in seen:
        return set()
    seen.add(name)
    out = subprocess.run(["systemd-analyze", "syscall-filter", name], check=True, capture_output=True,
                         text=True).stdout
    calls = set()
    for line in out.splitlines()[1:]:
        word = line.strip()
        if word and not word.startswith("#"):
            calls |= expand(word, seen)
    return calls


def limit_files(settings):
    """LimitNOFILE= as setrlimit; what was applied, or None without it."""
    values = settings.get("LimitNOFILE")
    if not values:
        return None
    soft, _, hard = values[-1].partition(":")
    soft, hard = int(soft), int(hard or soft)
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    except (ValueError, OSError):
        kept = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(soft, kept), kept))
        return "LimitNOFILE=%d (hard limit kept at %d)" % (min(soft, kept), kept)
    return "LimitNOFILE=%d:%d" % (soft, hard)


def seccomp_filter(settings):
    allowed, removed = None, set()
    for value in settings.get("SystemCallFilter", []):
        if value.startswith("~"):
            for word in value[1:].split():
                removed |= expand(word)
        else:
            allowed = (allowed or set()) | set().union(*(expand(w) for w in value.split()))
    if allowed is None:
        return None, 0
    allowed -= removed
    error = settings.get("SystemCallErrorNumber", ["EPERM"])[-1]
    number = getattr(errno, error, errno.EPERM)
    f = seccomp.SyscallFilter(defaction=seccomp.ERRNO(number))
    mdwe = yes(settings, "MemoryDenyWriteExecute")
    families = None
    for value in settings.get("RestrictAddressFamilies", []):
        families = set(value.split())
    conditional = {}
    if mdwe:
        wx = PROT_WRITE | PROT_EXEC
        conditional["mmap"] = [seccomp.Arg(2, seccomp.MASKED_EQ, wx, v) for v in (0, PROT_WRITE, PROT_EXEC)]
        conditional["mprotect"] = [seccomp.Arg(2, seccomp.MASKED_EQ, PROT_EXEC, 0)]
        conditional["pkey_mprotect"] = [seccomp.Arg(2, seccomp.MASKED_EQ, PROT_EXEC, 0)]
        conditional["shmat"] = [seccomp.Arg(2, seccomp.MASKED_EQ, SHM_EXEC, 0)]
    if families is not None:
        conditional["socket"] = [seccomp.Arg(0, seccomp.EQ, FAMILIES[name]) for name in families]
    count = 0
    for call in sorted(allowed):
        try:
            if call in conditional:
                for arg in conditional[call]:
                    f.add_rule(seccomp.ALLOW, call, arg)
            else:
                f.add_rule(seccomp.ALLOW, call)
            count += 1
        except (RuntimeError, ValueError, OSError):
            pass  # a name this kernel or libseccomp does not know
    return f, count


def main():
    args = sys.argv[1:]
    if "--" not in args or len(args) < 3:
        fail("usage: unit_sandbox.py UNIT --rw DIR... [--keep DIR...] -- PROGRAM ARG...")
    split = args.index("--")
    own, command = args[:split], args[split + 1:]
    settings = read_service(own[0])
    rw, keep, i = [], [], 1
    while i < len(own):
        if own[i] in ("--rw", "--keep") and i + 1 < len(own):
            (rw if own[i] == "--rw" else keep).append(os.path.realpath(own[i + 1]))
            i += 2
        else:
            fail("unknown argument " + own[i])
    applied = []
    if os.geteuid() == 0:
        applied.append("mounts" if mount_sandbox(settings, rw, keep) else "no mount namespace")
        drop_capabilities(settings)
        applied.append("capabilities")
    files = limit_files(settings)
    if files:
        applied.append(files)
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
        fail("no_new_privs: " + os.strerror(ctypes.get_errno()))
    f, count = seccomp_filter(settings)
    if f is not None:
        applied.append("%d system calls" % count)
    print("unit_sandbox: " + ", ".join(applied), file=sys.stderr, flush=True)
    if f is not None:
        f.load()
    os.execv(command[0], command)


main()
