// Stop and reload signals of the server, SIGPIPE holders and the signal-name
// table. Signal masks are per thread: the functions and SigpipeBlockHolder act
// on the calling thread only, and threads started later inherit its mask.
#pragma once

#include <memory>
#include <string>

namespace utils {

// Blocks SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR2, SIGPIPE and SIGUSR1 in the
// calling thread; the result of pthread_sigmask.
int BlockSignals();
// Waits until a stop signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR2) is
// pending for the calling thread and returns its number. Block them first.
int WaitStopSignals();
// The same for at most timeoutMs; 0 when none came in that time.
int WaitStopSignalsFor(int timeoutMs);
bool IsHangupSignal(int sig);
bool IsUsr2Signal(int sig);
int BlockSigpipeSignal();
// Looks at the pending signals without taking them. stop: SIGINT, SIGQUIT or
// SIGTERM pending; hangup: SIGHUP pending. False (flags untouched) on failure.
bool HasStopSignals(bool& stop, bool& hangup);
// "SIGTERM" (any letter case) to its number; -1 when unknown.
int SignalNameToValue(const std::string& name);

// Blocks SIGPIPE in the calling thread while it lives, unless it was blocked
// already. Destroy on the thread that made it, in reverse order of making.
class SigpipeBlockHolder {
public:
    SigpipeBlockHolder();
    ~SigpipeBlockHolder();
    SigpipeBlockHolder(const SigpipeBlockHolder&) = delete;
    SigpipeBlockHolder& operator=(const SigpipeBlockHolder&) = delete;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// Ignores SIGPIPE for the whole process while it lives. Not for nesting from
// several threads at once.
class SigpipeIgnoreHolder {
public:
    SigpipeIgnoreHolder();
    ~SigpipeIgnoreHolder();
    SigpipeIgnoreHolder(const SigpipeIgnoreHolder&) = delete;
    SigpipeIgnoreHolder& operator=(const SigpipeIgnoreHolder&) = delete;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace utils
