// kvtest_watch <limit seconds> <program> [arguments...]
//
// Runs a test program as its child and gives back its end: its exit code, or
// the same signal. A program still running at the limit has hung: the
// stacks of all its threads are printed (gdb attached to it, into the test's
// own output) before it is killed, so that the log says where it was. ctest
// runs every test program through this (kv_test_watch in cmake/Koravel.cmake)
// and gives each test a little longer than the limit, for the stacks.
//
// At every end of the program (it passes, fails, crashes or hangs) the whole
// tree goes: the watch is its subreaper (PR_SET_CHILD_SUBREAPER), so the
// servers and peers a test started stay below it even when they left its
// process group or session or lost their parent, and each of them is killed
// and reaped before the watch ends. No server or peer of a test outlives it
// to hold a port or a file that the next test needs.
//
// Signals meant for the test (TERM, HUP, INT, QUIT) are passed on to it. The
// program dies with this one (PR_SET_PDEATHSIG); its own children die with it
// only where they asked for that themselves, so a test that ctest kills
// itself (past the watch's limit and the time for the stacks) may leave them.
#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// How long gdb may take to attach and print every stack.
const long long kDumpLimitMs = 90 * 1000;

const int kForwarded[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

sigset_t g_original;  // the mask the watch started with, for its children

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// In a child before exec: it dies with the watch and gets the signal mask
// the watch started with.
void BecomeChild(pid_t watch) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != watch) _exit(127);  // the watch is gone already
    sigprocmask(SIG_SETMASK, &g_original, nullptr);
}

pid_t Run(char** argv) {
    const pid_t watch = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    BecomeChild(watch);
    // Where only a process's ancestors may trace it (Yama's ptrace_scope 1),
    // gdb, a child of the watch, is let in. Without Yama the call fails and
    // nothing is needed.
    prctl(PR_SET_PTRACER, watch, 0, 0, 0);
    execvp(argv[0], argv);
    std::fprintf(stderr, "kvtest_watch: %s cannot be run: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

// Waits for the child until the deadline, passing the forwarded signals on;
// true with its status once it has ended.
bool WaitFor(pid_t pid, long long deadline, int* status) {
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGCHLD);
    for (int s : kForwarded) sigaddset(&wanted, s);
    for (;;) {
        // Any child: an orphan that came to the watch is reaped as it ends,
        // as init would, so that a test waiting for a process (or its group)
        // to be gone does not find its zombie.
        int ended = 0;
        const pid_t r = waitpid(-1, &ended, WNOHANG);
        if (r == pid) {
            *status = ended;
            return true;
        }
        if (r > 0) continue;
        if (r < 0 && errno != EINTR) {
            std::fprintf(stderr, "kvtest_watch: waitpid: %s\n", std::strerror(errno));
            *status = 1 << 8;  // as an exit with code 1
            return true;
        }
        const long long left = deadline - NowMs();
        if (left <= 0) return false;
        const timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
        siginfo_t info{};
        const int sig = sigtimedwait(&wanted, &info, &ts);
        if (sig > 0 && sig != SIGCHLD) kill(pid, sig);
    }
}

// The stacks of every thread of the process, on this one's standard error.
void PrintStacks(pid_t pid) {
    const pid_t watch = getpid();
    const pid_t gdb = fork();
    if (gdb == 0) {
        BecomeChild(watch);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        const std::string target = std::to_string(pid);
        execlp("gdb", "gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off", "-iex",
               "set print thread-events off", "-p", target.c_str(), "-ex", "thread apply all bt", nullptr);
        std::fprintf(stderr, "kvtest_watch: gdb cannot be run (%s): no stacks\n", std::strerror(errno));
        _exit(127);
    }
    if (gdb < 0) {
        std::fprintf(stderr, "kvtest_watch: fork: %s: no stacks\n", std::strerror(errno));
        return;
    }
    int status = 0;
    if (!WaitFor(gdb, NowMs() + kDumpLimitMs, &status)) {
        std::fprintf(stderr, "kvtest_watch: gdb took longer than %lld s; the stacks end here\n", kDumpLimitMs / 1000);
        kill(gdb, SIGKILL);
        waitpid(gdb, &status, 0);
    }
}

// Every process below the watch, read from /proc: the parent of each is
// after the closing bracket of its name in /proc/<pid>/stat.
std::vector<pid_t> Descendants() {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0') continue;
            // Read with read(2): a process that ends meanwhile makes the read
            // fail (ESRCH), which a stream buffer's iterator throws out of.
            std::string text;
            const int fd = ::open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                char buf[1024];
                ssize_t n;
                while ((n = ::read(fd, buf, sizeof(buf))) > 0) text.append(buf, size_t(n));
                ::close(fd);
            }
            const size_t close = text.rfind(')');
            if (close == std::string::npos) continue;  // gone meanwhile
            char state = 0;
            long ppid = 0;
            if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2)
                children.emplace(pid_t(ppid), pid_t(pid));
        }
        closedir(proc);
    } else {
        std::fprintf(stderr, "kvtest_watch: /proc cannot be read (%s): only the program is killed\n",
                     std::strerror(errno));
    }
    std::vector<pid_t> out;
    std::vector<pid_t> next{getpid()};
    std::set<pid_t> seen;
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        for (auto range = children.equal_range(parent); range.first != range.second; ++range.first)
            if (seen.insert(range.first->second).second) {
                out.push_back(range.first->second);
                next.push_back(range.first->second);
            }
    }
    return out;
}

// Kills every process below the watch and reaps them, again while a dying
// one's children come to the watch or one forked meanwhile.
void KillTree() {
    const long long deadline = NowMs() + 30 * 1000;
    for (;;) {
        const std::vector<pid_t> left = Descendants();
        if (left.empty()) return;
        if (NowMs() > deadline) {
            std::fprintf(stderr, "kvtest_watch: %zu processes below the watch would not end\n", left.size());
            return;
        }
        for (pid_t pid : left) kill(pid, SIGKILL);
        int status = 0;
        // The killed children of the watch; a grandchild still dying shows
        // up again on the next round, reparented here.
        while (waitpid(-1, &status, WNOHANG) > 0) {
        }
        const timespec pause{0, 10 * 1000000};
        nanosleep(&pause, nullptr);
    }
}

// Ends as the program ended: its exit code, or the signal that killed it
// (without a core file of this process).
int EndAs(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (!WIFSIGNALED(status)) return 1;
    const int sig = WTERMSIG(status);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    return 128 + sig;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const double limit = argc >= 3 ? std::strtod(argv[1], &end) : 0;
    if (argc < 3 || end == argv[1] || *end != '\0' || !(limit > 0)) {
        std::fprintf(stderr, "usage: kvtest_watch <limit seconds> <program> [arguments...]\n");
        return 2;
    }
    // The signals the watch waits for are taken by sigtimedwait only.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCHLD);
    for (int s : kForwarded) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, &g_original);
    // Processes that lose their parent below the watch come to it, not to
    // init: at the limit they are still found and killed.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        std::fprintf(stderr, "kvtest_watch: PR_SET_CHILD_SUBREAPER: %s: a hang's orphans may be left\n",
                     std::strerror(errno));

    const long long deadline = NowMs() + static_cast<long long>(limit * 1000);
    const pid_t pid = Run(argv + 2);
    if (pid < 0) {
        std::fprintf(stderr, "kvtest_watch: fork: %s\n", std::strerror(errno));
        return 1;
    }
    int status = 0;
    if (WaitFor(pid, deadline, &status)) {
        KillTree();
        return EndAs(status);
    }

    std::fflush(stdout);
    std::fprintf(stderr, "\nkvtest_watch: %s has run past its limit of %g s: it hangs. The stacks of its threads:\n",
                 argv[2], limit);
    PrintStacks(pid);
    std::fprintf(stderr, "kvtest_watch: %s is killed, with every process it started\n", argv[2]);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    KillTree();
    return 124;
}
