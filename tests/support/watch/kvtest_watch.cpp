// kvtest_watch <limit seconds> <program> [arguments...]
//
// Runs a test program as its child and gives back its end: its exit code, or
// the same signal. A program still running at the limit has hung: the
// stacks of all its threads are printed (gdb attached to it, into the test's
// own output) before it is killed, so that the log says where it was. ctest
// runs every test program through this (kv_test_watch in cmake/Koravel.cmake)
// and gives each test a little longer than the limit, for the stacks.
//
// Signals meant for the test (TERM, HUP, INT, QUIT) are passed on to it. The
// program dies with this one (PR_SET_PDEATHSIG), so ctest's own kill of a test
// leaves nothing behind.
#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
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

    const long long deadline = NowMs() + static_cast<long long>(limit * 1000);
    const pid_t pid = Run(argv + 2);
    if (pid < 0) {
        std::fprintf(stderr, "kvtest_watch: fork: %s\n", std::strerror(errno));
        return 1;
    }
    int status = 0;
    if (WaitFor(pid, deadline, &status)) return EndAs(status);

    std::fflush(stdout);
    std::fprintf(stderr, "\nkvtest_watch: %s has run past its limit of %g s: it hangs. The stacks of its threads:\n",
                 argv[2], limit);
    PrintStacks(pid);
    std::fprintf(stderr, "kvtest_watch: %s is killed\n", argv[2]);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 124;
}
