// Watches that the kernel's I/O thread still delivers events: a timer thread
// posts a ping event and waits a bounded time for its answer; when none
// comes, a failure action runs once (by default a logged line and abort()).
//
// Start and the last release of the returned pointer come from the owner's
// thread; the release returns after a ping under way has ended. The kernel
// must outlive the watchdog and keep running while it runs.
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

class CNetworkKernelBase;

class CNetworkKernelWatchdog {
public:
    class Private;

    // Empty without a kernel or with an answer time of 0. Times in seconds;
    // an empty action is the default one.
    static boost::shared_ptr<CNetworkKernelWatchdog> Start(CNetworkKernelBase* kernel, unsigned int maxAnswerSec,
                                                           unsigned int pingPeriodSec,
                                                           boost::function<void()> failureAction);
    explicit CNetworkKernelWatchdog(Private* d);
    ~CNetworkKernelWatchdog();
    CNetworkKernelWatchdog(const CNetworkKernelWatchdog&) = delete;
    CNetworkKernelWatchdog& operator=(const CNetworkKernelWatchdog&) = delete;

    // Logs text as an error on "ccdll", writes out what the log writer holds,
    // and aborts the process.
    [[noreturn]] static void TerminateApp(const char* text);

private:
    Private* d_;
};

// Ends the process abnormally (abort()).
[[noreturn]] void Abort();
