// Aborts the process when the server's I/O thread stops running handlers.
// A timer on the I/O context ticks every tenth of the interval; a thread of
// the watchdog's own checks once per interval that some tick came. On a stall
// it logs the handler entered last, flushes the log and aborts.
// Run and the destructor are called on the owner's thread (the destructor may
// also run on the I/O thread when its timer drops the last reference).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/shared_ptr.hpp>

namespace boost {
namespace asio {
class io_context;
}
}  // namespace boost

namespace utils {
class AsyncTaskResult;
class ManualResetEvent;
}  // namespace utils

namespace http_backend {

class Registrar;

class Watchdog : public std::enable_shared_from_this<Watchdog> {
public:
    // intervalSeconds 0 throws std::runtime_error("zero watchdog interval").
    Watchdog(boost::asio::io_context& io, std::shared_ptr<Registrar> registrar, std::uint32_t intervalSeconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Run();
    // Ends the checking thread; the process is no longer watched. Any thread
    // but the I/O thread.
    void Stop();

    // What a stall does after logging; abort() unless a test replaces it.
    static void SetStallActionForTests(std::function<void()> action);

private:
    void StartTimer();
    void ThreadLoop();

    struct Timer;
    std::shared_ptr<Registrar> registrar_;
    std::unique_ptr<Timer> timer_;
    std::uint32_t intervalMs_;
    boost::shared_ptr<utils::AsyncTaskResult> loop_;
    std::unique_ptr<utils::ManualResetEvent> stop_;
    std::atomic<int> ticks_{0};
};

}  // namespace http_backend
