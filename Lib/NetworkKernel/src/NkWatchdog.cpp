#include "NetworkKernel/NkWatchdog.h"

#include <cstdlib>
#include <memory>

#include <boost/make_shared.hpp>
#include <orvlog/logcore.h>

#include "NetworkKernel/NetworkKernel.h"
#include "nk_log.h"
#include "utils/async_task.h"
#include "utils/manual_reset_event.h"
#include "utils/thread_semaphore.h"

namespace {

class CNkPingUserCallback : public CUserCallbackComplete, public utils::Noncopyable {
public:
    CNkPingUserCallback() : semaphore(0) {}
    void OnUserCallbackComplete(unsigned int, CallbackUserData*) override { semaphore.Post(); }
    utils::ThreadSemaphore semaphore;
};

void DefaulltFailureAction() {
    CNetworkKernelWatchdog::TerminateApp("CRITICAL ERROR: Network Kernel is not responding. Terminate!");
}

}  // namespace

class CNetworkKernelWatchdog::Private {
public:
    ~Private() {
        CC_NK_LOG(Info) << "Stop NK watchdog...";
        if (timer) timer->Stop();
        CC_NK_LOG(Info) << "Stop NK watchdog... DONE";
        timer.reset();
    }

    bool Ping() {
        // The kernel may deliver the event after the wait gave up: the ping
        // object is shared with the event, never left on this stack.
        auto ping = std::make_shared<CNkPingUserCallback>();
        struct Keeper : CallbackUserData {
            explicit Keeper(std::shared_ptr<CNkPingUserCallback> p) : ping(std::move(p)) {}
            void Delete() override { delete this; }
            std::shared_ptr<CNkPingUserCallback> ping;
        };
        kernel->SetUserCallbackCompleteEvent(ping.get(), 0, new Keeper(ping), kNkEventNone);
        if (ping->semaphore.Wait(answerMs)) return true;
        failureAction();
        return false;
    }

    CNetworkKernelBase* kernel = nullptr;
    uint32_t answerMs = 0;
    uint32_t periodMs = 0;
    boost::function<void()> failureAction;
    boost::shared_ptr<utils::AsyncTimerCtl> timer;
};

boost::shared_ptr<CNetworkKernelWatchdog> CNetworkKernelWatchdog::Start(CNetworkKernelBase* kernel,
                                                                        unsigned int maxAnswerSec,
                                                                        unsigned int pingPeriodSec,
                                                                        boost::function<void()> failureAction) {
    if (!kernel || maxAnswerSec == 0) return boost::shared_ptr<CNetworkKernelWatchdog>();
    std::unique_ptr<Private> d(new Private);
    d->kernel = kernel;
    d->answerMs = maxAnswerSec * 1000u;
    d->periodMs = pingPeriodSec * 1000u;
    d->failureAction = failureAction ? failureAction : boost::function<void()>(&DefaulltFailureAction);
    CC_NK_LOG(Info) << "Start NK watchdog: maxPingResponseTimeMs=" << d->answerMs << ", "
                    << "pingPeriodMs=" << d->periodMs;
    Private* p = d.get();
    d->timer = utils::StartAsyncTimer(1000, d->periodMs, [p](unsigned*) { return p->Ping(); });
    return boost::make_shared<CNetworkKernelWatchdog>(d.release());
}

CNetworkKernelWatchdog::CNetworkKernelWatchdog(Private* d) : d_(d) {}

CNetworkKernelWatchdog::~CNetworkKernelWatchdog() { delete d_; }

void CNetworkKernelWatchdog::TerminateApp(const char* text) {
    {
        orvlog::LoggerHelper helper(orvlog::Error, true, &orv_log_logger__ccdll);
        if (helper.IsOpen()) {
            orvlog::details::StatementStream(helper).Stream() << (text ? text : "");
            helper.Push();
        }
    }
    // A background log writer would lose its queue with the process.
    orvlog::LogCore::Get().StopAsyncLogProc();
    Abort();
}

void Abort() { std::abort(); }
