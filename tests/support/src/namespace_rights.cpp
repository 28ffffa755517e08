#include "kvtest/namespace_rights.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

namespace kvtest {

namespace {

std::string Cause(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string WriteProcFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Cause("open " + path);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const std::string failure = ok ? std::string() : Cause("write " + path);
    ::close(fd);
    return failure;
}

int ThreadCount() {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

// `ip netns add` returns to the namespace it was started in, which it may do
// only in one of this user namespace's own: the process gets its own network
// namespace too, where the loopback interface serves the test and the peers
// it starts as the machine's does.
std::string LoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Cause("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    const std::string failure = ok ? std::string() : Cause("bring the loopback interface up");
    ::close(fd);
    return failure;
}

// `ip netns` keeps its namespaces under /run/netns: a tmpfs there holds this
// process's own. Where the folder is missing (no one ran `ip netns` as root
// yet) it cannot be made in root's /run, so /run is rebuilt on a tmpfs: each
// entry bound back in its place, and the folder beside them.
std::string PrivateNetnsFolder() {
    struct stat st {};
    if (::stat("/run/netns", &st) == 0) {
        if (::mount("kvtest-netns", "/run/netns", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755") != 0)
            return Cause("mount a tmpfs on /run/netns");
        return std::string();
    }
    char staging[] = "/tmp/kvtest-run-XXXXXX";
    if (!::mkdtemp(staging)) return Cause("mkdtemp /tmp/kvtest-run-XXXXXX");
    const std::string at = staging;
    std::string failure;
    if (::mount("kvtest-run", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        failure = Cause("mount a tmpfs on " + at);
    DIR* run = failure.empty() ? ::opendir("/run") : nullptr;
    if (failure.empty() && !run) failure = Cause("opendir /run");
    while (run && failure.empty()) {
        const dirent* entry = ::readdir(run);
        if (!entry) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string from = "/run/" + name, to = at + "/" + name;
        struct stat es {};
        if (::lstat(from.c_str(), &es) != 0) continue;  // gone meanwhile
        if (S_ISLNK(es.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink(from.c_str(), target, sizeof(target) - 1);
            if (n >= 0 && ::symlink(std::string(target, n).c_str(), to.c_str()) != 0)
                failure = Cause("symlink " + to);
            continue;
        }
        const int made = S_ISDIR(es.st_mode) ? ::mkdir(to.c_str(), 0755) : ::mknod(to.c_str(), S_IFREG | 0644, 0);
        if (made != 0 || ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            failure = Cause("bind " + from + " into the private /run");
    }
    if (run) ::closedir(run);
    if (failure.empty() && ::mkdir((at + "/netns").c_str(), 0755) != 0) failure = Cause("mkdir the private /run/netns");
    if (failure.empty() && ::mount(at.c_str(), "/run", nullptr, MS_MOVE, nullptr) != 0)
        failure = Cause("move the private /run in place");
    if (!failure.empty()) ::umount2(at.c_str(), MNT_DETACH);
    ::rmdir(at.c_str());
    return failure;
}

// Only the capabilities namespaces and mounts take, and binding a port under
// 1024 (a camera's, in the test's own namespaces), kept across exec for the
// programs the test starts (ip, unshare, nsenter): without CAP_DAC_OVERRIDE
// and the like, permissions hold for the tests as for the user.
std::string KeepNamespaceCapabilities() {
    const int kept[] = {CAP_SYS_ADMIN, CAP_NET_ADMIN, CAP_SYS_CHROOT, CAP_NET_BIND_SERVICE};
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    for (const int cap : kept) {
        const unsigned bit = 1u << (cap % 32);
        data[cap / 32].effective |= bit;
        data[cap / 32].permitted |= bit;
        data[cap / 32].inheritable |= bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0) return Cause("capset");
    for (const int cap : kept)
        if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0) != 0) return Cause("raise an ambient capability");
    return std::string();
}

// A program a test started in its namespaces has their capabilities already
// (and sees the test's /run/netns): it stays where it is.
bool HoldsSysAdmin() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> CAP_SYS_ADMIN) & 1;
    return false;
}

std::string EnterOwnNamespaces() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const int threads = ThreadCount();
    if (threads != 1)
        return "needs root: a user namespace takes a process of one thread, and this one runs " +
               std::to_string(threads);
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
        return "needs root: this system gives an ordinary user no user namespace (unshare: " +
               std::string(std::strerror(errno)) + ")";
    const auto itself = [](unsigned id) { return std::to_string(id) + " " + std::to_string(id) + " 1\n"; };
    std::string failure = WriteProcFile("/proc/self/setgroups", "deny");
    if (failure.empty()) failure = WriteProcFile("/proc/self/uid_map", itself(uid));
    if (failure.empty()) failure = WriteProcFile("/proc/self/gid_map", itself(gid));
    if (failure.empty() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        failure = Cause("make the mounts private");
    if (failure.empty()) failure = LoopbackUp();
    if (failure.empty()) failure = PrivateNetnsFolder();
    if (failure.empty()) failure = KeepNamespaceCapabilities();
    return failure.empty() ? failure : "needs root: the user namespace was made, but " + failure;
}

}  // namespace

std::string NamespaceRights() {
    static std::mutex mutex;
    static bool tried = false;
    static std::string why;
    std::lock_guard<std::mutex> lock(mutex);
    if (!tried && ::geteuid() != 0 && !HoldsSysAdmin()) why = EnterOwnNamespaces();
    tried = true;
    return why;
}

}  // namespace kvtest
