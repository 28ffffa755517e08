#include "utils/read_process_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <ostream>
#include <thread>

#include "../ulog.h"
#include "utils/system.h"
#include "utils/unix_pipe.h"

namespace utils {

std::ostream& operator<<(std::ostream& out, const ErrnoHolder& e) {
    char buf[256];
    buf[0] = 0;
    const char* text = strerror_r(e.value, buf, sizeof(buf));
    return out << (text ? text : buf);
}

namespace {

// For an end of a pipe just made: it has no other status flag to keep.
bool RpcSetNonBlocking(int fd) { return fcntl(fd, F_SETFL, O_NONBLOCK) == 0; }

void RpcDecode(int status, bool* exited, bool* signalled, int* code) {
    bool ex = WIFEXITED(status), sig = WIFSIGNALED(status);
    if (exited) *exited = ex;
    if (signalled) *signalled = sig;
    if (code) *code = ex ? WEXITSTATUS(status) : sig ? WTERMSIG(status) : 0;
}

// A descriptor that becomes readable when the child ends, or -1 where the
// kernel has none. The child is not reaped yet, so its pid cannot name
// another process. Always close-on-exec.
int RpcOpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}
}  // namespace

struct ReadProcessClient::Private {
    impl::CancelableBlockOperationPoint point;
    std::shared_ptr<UnixPipe> in;   // child's stdin: we write WriteFd
    std::shared_ptr<UnixPipe> out;  // child's stdout: we read ReadFd
    mutable std::mutex pidLock;     // guards pid against Kill racing a reap
    int pid = -1;
    int pidFd = -1;  // readable once the child has ended; -1 without one

    ~Private() {
        EndChild();
        ClosePidFd();
    }

    // Under pidLock, or where nothing else can reach this object.
    void ClosePidFd() {
        if (pidFd >= 0) ::close(pidFd);
        pidFd = -1;
    }

    // Waits (blocking or not) without reaping, then reaps under the lock so
    // that Kill can never reach a pid that was already given back.
    int DoWait(bool block, bool* exited, bool* signalled, int* code) {
        int pidNow;
        {
            std::lock_guard<std::mutex> g(pidLock);
            pidNow = pid;
        }
        if (pidNow < 0) {
            ULOG(Trace, "utils::read_process_client") << "Failed to wait process: not exits";
            return -1;
        }
        siginfo_t info;
        for (;;) {
            std::memset(&info, 0, sizeof(info));
            int rc = waitid(P_PID, static_cast<id_t>(pidNow), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
            if (rc == 0) break;
            if (errno == EINTR) continue;
            ULOG(Trace, "utils::read_process_client") << "Failed to wait process PID!";
            return -1;
        }
        if (info.si_pid == 0) {  // still running
            if (exited) *exited = false;
            if (signalled) *signalled = false;
            if (code) *code = 0;
            return -2;
        }
        std::lock_guard<std::mutex> g(pidLock);
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pidNow, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r != pidNow) {
            ULOG(Trace, "utils::read_process_client") << "Failed to wait process PID!";
            return -1;
        }
        pid = -1;
        ClosePidFd();
        RpcDecode(status, exited, signalled, code);
        return 0;
    }

    int DoKill() {
        std::lock_guard<std::mutex> g(pidLock);
        if (pid < 0) return -1;
        // The child leads its own process group, so what it started (a shell's
        // commands) goes with it; the group cannot outlive the unreaped leader's pid.
        if (kill(-pid, SIGKILL) != 0 && kill(pid, SIGKILL) != 0) {
            ULOG(Trace, "utils::read_process_client") << "Failed to kill process!";
            return -1;
        }
        return 0;
    }

    bool EndChild() {
        {
            std::lock_guard<std::mutex> g(pidLock);
            if (pid < 0) return true;
        }
        int rc = DoWait(false, nullptr, nullptr, nullptr);
        if (rc == 0) return true;
        if (rc == -1) return false;
        if (DoKill() != 0) return false;
        return DoWait(true, nullptr, nullptr, nullptr) == 0;
    }
};

ReadProcessClient::ReadProcessClient() : d_(new Private) {}

ReadProcessClient::~ReadProcessClient() {}

int ReadProcessClient::Open(const char* const* argv) {
    d_->EndChild();
    if (!argv || !argv[0]) return -1;
    std::shared_ptr<UnixPipe> in = std::make_shared<UnixPipe>(false);
    std::shared_ptr<UnixPipe> out = std::make_shared<UnixPipe>(false);
    if (!RpcSetNonBlocking(in->WriteFd()) || !RpcSetNonBlocking(out->ReadFd())) {
        ULOG(Error, "utils::read_process_client") << "Failed to setup pipes: errno=`" << ErrnoHolder(errno) << "'";
        return -1;
    }
    d_->in = in;
    d_->out = out;
    const int maxFd = GetMaxOpenFdNumber();
    std::lock_guard<std::mutex> g(d_->pidLock);
    // vfork: the child borrows this process's memory until it execs, so
    // starting a program costs no copy of a large server's page tables. No
    // signal may reach a handler of ours in the child: all are blocked
    // around the start, and the child resets every handler before it
    // unblocks them.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const int readFd = in->ReadFd(), writeFd = out->WriteFd();
    pid_t pid = vfork();
    int err = errno;
    if (pid == 0) {
        // Only async-signal-safe calls from here on, and no return.
        setpgid(0, 0);
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof(dfl));
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(readFd, 0);
        dup2(writeFd, 1);
        if (close_range(3, ~0U, 0) != 0)  // one call, where the kernel has it
            for (int fd = 3; fd < maxFd; ++fd) close(fd);
        execv(argv[0], const_cast<char* const*>(argv));
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid < 0) {
        ULOG(Error, "utils::read_process_client") << "Failed to fork process: errno=`" << ErrnoHolder(err) << "'";
        return -1;
    }
    // This thread resumes only once the child has exec'd or ended, so the
    // child's own setpgid is done: a kill of the group reaches what it starts.
    d_->pid = pid;
    d_->pidFd = RpcOpenPidFd(pid);
    in->CloseRead();
    out->CloseWrite();
    return 0;
}

AbstractCancellableClient::Error_t ReadProcessClient::Connect(const std::string& host, const std::string&, int) {
    const char* argv[] = {host.c_str(), nullptr};
    return Open(argv) == 0 ? ErrNone : ErrFailed;
}

int ReadProcessClient::CloseStdin() {
    if (d_->in) d_->in->Close();
    return 0;
}

int ReadProcessClient::CloseStdout() {
    if (d_->out) d_->out->Close();
    return 0;
}

int ReadProcessClient::TryWait(bool* exited, bool* signalled, int* code) {
    return d_->DoWait(false, exited, signalled, code);
}

int ReadProcessClient::Wait(bool* exited, bool* signalled, int* code) {
    int rc = d_->DoWait(true, exited, signalled, code);
    return rc == 0 ? 0 : -1;
}

int ReadProcessClient::WaitExit(int timeoutMs, bool* exited, bool* signalled, int* code) {
    if (timeoutMs < 0) return Wait(exited, signalled, code);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int pauseMs = 1;
    bool usePidFd = true;
    for (;;) {
        const int rc = d_->DoWait(false, exited, signalled, code);
        if (rc != -2) return rc;
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return -2;
        int fd = -1;
        if (usePidFd) {
            std::lock_guard<std::mutex> g(d_->pidLock);
            fd = d_->pidFd;
        }
        if (fd >= 0) {
            // Woken the moment the child ends, not at the next pause. Should
            // the descriptor say so while the child cannot be reaped yet, the
            // pauses take over rather than a busy loop.
            pollfd p{fd, POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left));
            if (n == 0 || (n < 0 && errno == EINTR)) continue;
            usePidFd = false;
            if (n > 0) continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(pauseMs, left)));
        pauseMs = std::min(pauseMs * 2, 50);
    }
}

int ReadProcessClient::Kill() { return d_->DoKill(); }

int ReadProcessClient::Pid() const {
    std::lock_guard<std::mutex> g(d_->pidLock);
    return d_->pid;
}

AbstractCancellableClient::Error_t ReadProcessClient::Sleep(int ms) {
    switch (d_->point.Sleep(ms)) {
    case impl::CancelableBlockOperationPoint::WaitReady: return ErrNone;
    case impl::CancelableBlockOperationPoint::WaitCanceled: return ErrCanceled;
    default: return ErrFailed;
    }
}

bool ReadProcessClient::CloseChild() { return d_->EndChild(); }

AbstractCancellableClient::Error_t ReadProcessClient::Close() { return d_->EndChild() ? ErrNone : ErrFailed; }

void ReadProcessClient::Reset() { d_.reset(new Private); }

AbstractCancellableClient::Error_t ReadProcessClient::Cancel() { return d_->point.Cancel() ? ErrNone : ErrFailed; }

namespace {
template <class Op>
AbstractCancellableClient::Error_t RpcTransfer(impl::CancelableBlockOperationPoint& point, int fd,
                                               impl::OperationType_t op, int timeoutMs, size_t* count, bool eofMeansEnd,
                                               size_t size, Op call) {
    if (fd < 0) return AbstractCancellableClient::ErrFailed;
    for (;;) {
        ssize_t n = call(fd);
        if (n >= 0) {
            if (count) *count = static_cast<size_t>(n);
            return (eofMeansEnd && size != 0 && n == 0) ? AbstractCancellableClient::ErrEndOfStream
                                                        : AbstractCancellableClient::ErrNone;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return AbstractCancellableClient::ErrFailed;
        switch (point.WaitFor(fd, op, timeoutMs)) {
        case impl::CancelableBlockOperationPoint::WaitReady: continue;
        case impl::CancelableBlockOperationPoint::WaitCanceled: return AbstractCancellableClient::ErrCanceled;
        case impl::CancelableBlockOperationPoint::WaitTimedOut: return AbstractCancellableClient::ErrTimeout;
        default: return AbstractCancellableClient::ErrFailed;
        }
    }
}
}  // namespace

AbstractCancellableClient::Error_t ReadProcessClient::Recv(void* buffer, size_t size, size_t* received,
                                                           int timeoutMs) {
    std::shared_ptr<UnixPipe> out = d_->out;
    if (!out) return ErrFailed;
    return RpcTransfer(d_->point, out->ReadFd(), impl::OpRead, timeoutMs, received, true, size,
                       [&](int fd) { return read(fd, buffer, size); });
}

AbstractCancellableClient::Error_t ReadProcessClient::Send(const void* data, size_t size, size_t* sent,
                                                           int timeoutMs) {
    std::shared_ptr<UnixPipe> in = d_->in;
    if (!in) return ErrFailed;
    return RpcTransfer(d_->point, in->WriteFd(), impl::OpWrite, timeoutMs, sent, false, size,
                       [&](int fd) { return write(fd, data, size); });
}

}  // namespace utils
