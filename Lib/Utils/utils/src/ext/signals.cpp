#include "utils/signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include "ulog.h"
#include "utils/error.h"
#include "utils/string_utils.h"

namespace utils {

namespace {

const int kSigStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR2};

struct SigName {
    const char* name;
    int value;
};

// Searched in this order; SIGABRT comes before SIGIOT (both 6).
const SigName kSigNames[] = {
    {"SIGINT", SIGINT},   {"SIGILL", SIGILL},       {"SIGABRT", SIGABRT}, {"SIGFPE", SIGFPE},
    {"SIGSEGV", SIGSEGV}, {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT},
    {"SIGTRAP", SIGTRAP}, {"SIGKILL", SIGKILL},     {"SIGBUS", SIGBUS},   {"SIGSYS", SIGSYS},
    {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM},     {"SIGURG", SIGURG},   {"SIGSTOP", SIGSTOP},
    {"SIGTSTP", SIGTSTP}, {"SIGCONT", SIGCONT},     {"SIGCHLD", SIGCHLD}, {"SIGTTIN", SIGTTIN},
    {"SIGTTOU", SIGTTOU}, {"SIGXCPU", SIGXCPU},     {"SIGXFSZ", SIGXFSZ}, {"SIGVTALRM", SIGVTALRM},
    {"SIGPROF", SIGPROF}, {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2}, {"SIGWINCH", SIGWINCH},
    {"SIGIO", SIGIO},     {"SIGIOT", SIGIOT},
};

sigset_t SigStopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSigStopSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

int BlockSignals() {
    sigset_t set = SigStopSet();
    sigaddset(&set, SIGPIPE);
    sigaddset(&set, SIGUSR1);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitStopSignals() {
    sigset_t set = SigStopSet();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    return sig;
}

int WaitStopSignalsFor(int timeoutMs) {
    sigset_t set = SigStopSet();
    timespec wait{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    for (;;) {
        const int sig = sigtimedwait(&set, nullptr, &wait);
        if (sig > 0) return sig;
        if (errno != EINTR) return 0;  // EAGAIN: the time ran out
    }
}

bool IsHangupSignal(int sig) { return sig == SIGHUP; }
bool IsUsr2Signal(int sig) { return sig == SIGUSR2; }

int BlockSigpipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool HasStopSignals(bool& stop, bool& hangup) {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return false;
    stop = sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGQUIT) == 1 ||
           sigismember(&pending, SIGTERM) == 1;
    hangup = sigismember(&pending, SIGHUP) == 1;
    return true;
}

int SignalNameToValue(const std::string& name) {
    std::string upper = ToUpper(name);
    for (const SigName& e : kSigNames)
        if (upper == e.name) return e.value;
    return -1;
}

struct SigpipeBlockHolder::Private {
    sigset_t saved;
    sigset_t pipeOnly;
    bool restore = false;
};

SigpipeBlockHolder::SigpipeBlockHolder() : d_(new Private) {
    sigemptyset(&d_->pipeOnly);
    sigaddset(&d_->pipeOnly, SIGPIPE);
    int rc = pthread_sigmask(SIG_SETMASK, nullptr, &d_->saved);
    if (rc == 0) {
        if (sigismember(&d_->saved, SIGPIPE) == 1) return;
        rc = pthread_sigmask(SIG_BLOCK, &d_->pipeOnly, nullptr);
        if (rc == 0) {
            d_->restore = true;
            return;
        }
    }
    errno = rc;
    ULOG(Error, "SigpipeBlockHolder()") << "error: " << StrError();
}

SigpipeBlockHolder::~SigpipeBlockHolder() {
    if (d_->restore) pthread_sigmask(SIG_SETMASK, &d_->saved, nullptr);
}

struct SigpipeIgnoreHolder::Private {
    bool restore = false;
    struct sigaction previous;
};

SigpipeIgnoreHolder::SigpipeIgnoreHolder() : d_(new Private) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ign.sa_flags = 0;
    if (sigaction(SIGPIPE, &ign, &d_->previous) == 0) {
        d_->restore = true;
        return;
    }
    ULOG(Error, "SigpipeIgnoreHolder()") << "error: " << StrError();
}

SigpipeIgnoreHolder::~SigpipeIgnoreHolder() {
    if (d_->restore) sigaction(SIGPIPE, &d_->previous, nullptr);
}

}  // namespace utils
