#include "cc_http/watchdog.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <orvlog/logcore.h>
#include <utils/async_task.h>
#include <utils/manual_reset_event.h>

#include "cc_http/registrar.h"
#include "log.h"

namespace http_backend {

namespace {
std::mutex g_actionMutex;
std::function<void()> g_stallAction;
}  // namespace

struct Watchdog::Timer {
    explicit Timer(boost::asio::io_context& io) : timer(io) {}
    boost::asio::steady_timer timer;
};

Watchdog::Watchdog(boost::asio::io_context& io, std::shared_ptr<Registrar> registrar, std::uint32_t intervalSeconds)
    : registrar_(std::move(registrar)), timer_(new Timer(io)), intervalMs_(intervalSeconds * 1000u),
      stop_(new utils::ManualResetEvent) {
    if (intervalSeconds == 0) throw std::runtime_error("zero watchdog interval");
    HB_LOG(Trace, "watchdog", "Watchdog") << "created, interval: " << intervalMs_ << " ms";
}

void Watchdog::Stop() {
    stop_->Set();
    if (loop_) loop_->Wait();
}

Watchdog::~Watchdog() {
    timer_->timer.cancel();
    Stop();
    HB_LOG(Trace, "watchdog", "~Watchdog") << "destroyed";
}

void Watchdog::SetStallActionForTests(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(g_actionMutex);
    g_stallAction = std::move(action);
}

void Watchdog::Run() {
    if (loop_) return;
    // The checking thread holds no reference: the destructor ends it.
    loop_ = utils::InvokeAsyncTask([this] { ThreadLoop(); });
    StartTimer();
}

void Watchdog::StartTimer() {
    timer_->timer.expires_after(std::chrono::milliseconds(intervalMs_ / 10));
    std::shared_ptr<Watchdog> self = shared_from_this();
    timer_->timer.async_wait([self](const boost::system::error_code& ec) {
        HandlerScope scope(self->registrar_, "watchdog", "OnTimer");
        if (ec) {
            HB_LOG(Error, "watchdog", "OnTimer") << "The HTTP server's stall check stopped: " << ec.message();
            return;
        }
        self->ticks_.fetch_add(1);
        self->StartTimer();
    });
}

void Watchdog::ThreadLoop() {
    for (;;) {
        if (stop_->WaitFor(intervalMs_) == 0) return;
        if (ticks_.exchange(0) != 0) continue;
        if (registrar_) registrar_->LogLastHandlerCall();
        HB_LOG(Error, "watchdog", "ThreadLoop")
            << "The HTTP server stopped answering: the server stops so that the service starts it again";
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> lock(g_actionMutex);
            action = g_stallAction;
        }
        if (action) {
            action();
            return;
        }
        // Whatever a background log writer still holds reaches its files first.
        orvlog::LogCore::Get().StopAsyncLogProc();
        std::abort();
    }
}

}  // namespace http_backend
